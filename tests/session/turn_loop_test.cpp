#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/formats/gang_record.h"
#include "door/runtime/session.h"
#include "door/session/player.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

std::string Esc(int a, int f) { return "\x1b[" + std::to_string(a) + ";" + std::to_string(f) + ";40m"; }

// Keys for one whole turn of a fresh gang: past the status screen and the
// earnings, `vendor` at the food vendor, the suggested food and payroll, out
// of the bank, the purchase menu and the attack phase; then the answers to
// "Continue Playing?" and the deposit offer.
std::string TurnKeys(const std::string& vendor, char goOn, char deposit) {
    std::string keys = "\r\r" + vendor + "\r\rQQQ";
    keys += goOn;
    keys += deposit;
    if (deposit == 'Y') keys += "\r";
    return keys;
}

struct Game {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    kv::ConfigRecord config = kvtest::DefaultConfig();

    explicit Game(std::int16_t turns, std::int16_t protection) {
        config.foodAvailable = 300000;
        config.specialAttacksAllowed = 0;
        kvtest::WriteConfigFile(config);
        kv::GangRecord mine = kvtest::NewGang("Red Dogs", "Test Caller");
        mine.turnsLeft = turns;
        mine.protection = protection;
        mine.casinos = 1;  // some cash every turn
        kv::GangRecord other = kvtest::NewGang("Blue Cats", "Someone Else");
        kvtest::WriteGangFile({mine, other});
        t.s.config = config;
        t.s.currentGang = kvtest::ReadGangFile()[0];
        t.s.todayStamp = kv::DayStamp(t.io.now);
    }
    kv::GangRecord Stored() const { return kvtest::ReadGangFile()[0]; }
};

TEST(PlayTurns, EachTurnSavesGangBulletinAndStockAndTheDepositWaitsForTheNextSave) {
    Game game(5, 3);
    kv::Session& s = game.t.s;
    const kv::GangRecord other = kvtest::ReadGangFile()[1];
    game.t.io.remoteIn = TurnKeys("B10\r", 'Y', 'Y') + TurnKeys("Q", 'N', 'Y');
    kv::PlayTurns(s);

    const std::string& out = game.t.Seen();
    EXPECT_EQ(game.t.io.remotePos, game.t.io.remoteIn.size());
    for (const char* left : {"4", "3"})
        EXPECT_NE(out.find(Esc(0, 37) + " \r\nYou Have " + Esc(1, 36) + left + Esc(0, 37) + " turns left....\r\n \r\n" +
                           "Continue Playing? "),
                  std::string::npos)
            << left;
    EXPECT_NE(out.find(Esc(0, 37) + " \r\nWould you like to put your spare cash in the bank?"), std::string::npos);

    const kv::GangRecord stored = game.Stored();
    EXPECT_EQ(s.currentGang.turnsLeft, 3);
    EXPECT_EQ(s.currentGang.protection, 1);
    EXPECT_EQ(s.currentGang.lastPlayDay, s.todayStamp);
    EXPECT_EQ(s.currentGang.cash, 0);

    // Turn 2's save holds turn 1's deposit; turn 2's deposit is only in memory.
    EXPECT_EQ(stored.turnsLeft, 3);
    EXPECT_EQ(stored.protection, 1);
    EXPECT_EQ(stored.score, kv::ComputeScore(stored));
    EXPECT_GT(stored.bank, 0);
    EXPECT_GT(stored.cash, 0);
    EXPECT_EQ(s.currentGang.bank, stored.bank + stored.cash);
    EXPECT_NE(out.find("$" + Esc(1, 33) + std::to_string(stored.cash) + Esc(0, 37) + " Deposited.\r\n"),
              std::string::npos);
    EXPECT_EQ(stored.lastPlayDay, 0);  // set after the last save
    EXPECT_EQ(kvtest::ReadGangFile()[1], other);

    EXPECT_EQ(kvtest::ReadConfigFile().foodAvailable, 299990);
    const std::string bulletin = kvtest::ReadFileBytes("KORSCORE.ANS");
    EXPECT_NE(bulletin.find("Red Dogs"), std::string::npos);
    EXPECT_NE(bulletin.find(Esc(1, 33) + std::to_string(stored.score) + Esc(1, 34) + "]"), std::string::npos);
}

// With one turn left a single turn is played whatever the answer, and both
// questions are still asked. Protection keeps counting down past 0.
TEST(PlayTurns, ProtectionCountsDownThroughZero) {
    Game game(1, 2);
    kv::Session& s = game.t.s;
    for (std::int16_t expected : {1, 0, -1}) {
        s.currentGang.turnsLeft = 1;
        game.t.io.remoteIn = TurnKeys("Q", 'Y', 'N');
        game.t.io.remotePos = 0;
        game.t.io.remoteOut.clear();
        kv::PlayTurns(s);

        EXPECT_EQ(game.t.io.remotePos, game.t.io.remoteIn.size());
        EXPECT_NE(game.t.Seen().find("You Have " + Esc(1, 36) + "0" + Esc(0, 37) + " turns left...."),
                  std::string::npos);
        EXPECT_EQ(s.currentGang.protection, expected);
        EXPECT_EQ(game.Stored().protection, expected);
        EXPECT_EQ(game.Stored().turnsLeft, 0);
    }
}

}  // namespace
