#include <gtest/gtest.h>

#include <string>

#include "door/runtime/session.h"
#include "door/session/player.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

// One whole turn of a fresh gang on the frozen clock, with `purchases`
// typed at the purchase menu (before its "Q"); returns the gang as saved.
kv::GangRecord PlayOneTurn(const std::string& purchases) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteFileBytes("SUPPLY.KOR", "SUPPLY LIST\r\n");
    kv::ConfigRecord config = kvtest::DefaultConfig();
    config.foodAvailable = 300000;
    config.specialAttacksAllowed = 0;
    kvtest::WriteConfigFile(config);
    kv::GangRecord mine = kvtest::NewGang("Red Dogs", "Test Caller");
    mine.turnsLeft = 1;
    mine.casinos = 1;
    kvtest::WriteGangFile({mine, kvtest::NewGang("Blue Cats", "Someone Else")});

    kvtest::TestSession t;
    t.s.config = config;
    t.s.currentGang = kvtest::ReadGangFile()[0];
    t.s.todayStamp = kv::DayStamp(t.io.now);
    // Status and earnings, the vendor, food and payroll as suggested, the
    // bank, then the purchases, the attack phase and both closing questions.
    t.io.remoteIn = "\r\rQ\r\rQ" + purchases + "QQNN";
    kv::PlayTurns(t.s);
    EXPECT_EQ(t.io.remotePos, t.io.remoteIn.size());
    EXPECT_NE(t.Seen().find("<Purchase Menu>"), std::string::npos);
    return kvtest::ReadGangFile()[0];
}

TEST(TurnPurchases, WhatIsBoughtInTheTurnIsSavedAtItsEnd) {
    const kv::GangRecord plain = PlayOneTurn("");
    // 10 grunts held: one more costs 30; then one casino at 250.
    const kv::GangRecord shopped = PlayOneTurn("11\r01\rQ");
    EXPECT_EQ(shopped.grunts, plain.grunts + 1);
    EXPECT_EQ(shopped.casinos, plain.casinos + 1);
    EXPECT_EQ(shopped.cash, plain.cash - 30 - 250);
    EXPECT_EQ(shopped.score, plain.score + 10 + 70);
}

}  // namespace
