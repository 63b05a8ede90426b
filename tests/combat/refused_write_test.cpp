// An attack whose write is refused (here: the rival purged on another node
// while the caller confirms) shows the refusal instead of a battle that
// never happened, and leaves both gangs as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/combat/combat.h"
#include "tests/combat/combat_fixture.h"

namespace {

using combattest::ClockWithFraction;
using combattest::Gang;

// Another node purges gang 1 as the caller types the key at `purgeAt`.
class RivalPurgedAtKey : public kvtest::FakeChannels {
public:
    std::size_t purgeAt = 0;
    std::string afterPurge;  // the gang file as the other node left it
    std::uint8_t ReadRemote() override {
        if (remotePos == purgeAt) {
            auto gangs = kvtest::ReadGangFile();
            gangs.erase(gangs.begin());
            gangs[0].gangNumber = 1;
            kvtest::WriteGangFile(gangs);
            afterPurge = kvtest::ReadFileBytes("KORVASH.DAT");
        }
        return FakeChannels::ReadRemote();
    }
};

TEST(RefusedWrite, ShowsNoOutcomeAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(kv::Session&)> attack;
        std::string keys;  // the confirmation is the fifth key
        const char* outcome;
    } cases[] = {
        {"guerrilla", kv::GuerrillaAttack, "1\r\r\ry\r", "Attack Result       :"},
        {"tank", kv::TankAttack, "1\r\ry", "Mobilizing Tank #"},
        {"APC", kv::ApcAttack, "1\r\ry\r", "Enemy BodyGuards Killed"},
    };
    for (const Case& c : cases) {
        kvtest::ScopedGameDir dir;
        kv::GangRecord rival = Gang("Blue Cats");
        rival.headquarters = 50;
        rival.grunts = 100;  // no bodyguards: any guerrilla strike above 0 wins
        kv::GangRecord mine = Gang("Red Dogs");
        mine.grunts = 5;
        mine.henchmen = 2;
        mine.hitMen = 1;
        mine.tanks = 3;
        mine.apcs = 3;
        kvtest::WriteGangFile({rival, mine});
        RivalPurgedAtKey io;
        io.purgeAt = c.keys.find('y');
        io.now = ClockWithFraction(0.5, 0.9);
        io.remoteIn = c.keys;
        kv::Session s(io);
        s.localMode = false;
        s.ansiEnabled = false;
        s.config = kvtest::DefaultConfig();
        s.config.specialAttacksAllowed = 1;
        s.currentGang = kvtest::ReadGangFile()[1];
        const kv::GangRecord before = s.currentGang;
        try {
            c.attack(s);
        } catch (const kv::FatalIoError& e) {
            ADD_FAILURE() << c.what << ": " << e.what() << "\n" << io.remoteOut;
        }
        ASSERT_EQ(io.remotePos, io.remoteIn.size()) << c.what;
        EXPECT_NE(io.remoteOut.find("That Gang is no longer in the game - nothing was changed."), std::string::npos)
            << c.what;
        EXPECT_EQ(io.remoteOut.find(c.outcome), std::string::npos) << c.what << "\n" << io.remoteOut;
        EXPECT_EQ(s.currentGang, before) << c.what;
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), io.afterPurge) << c.what;
    }
}

}  // namespace
