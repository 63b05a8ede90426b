// The merge rule of saves made while other nodes write, and the plain-text
// bulletin written beside the ANSI one.
#include <gtest/gtest.h>

#include <string>

#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/play/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kv::GangRecord;
using kv::MergeRule;

TEST(MergeGang, CountsAddUpOwnFieldsAndNamesTakeOnlyWhatThisRunChanged) {
    GangRecord base = kvtest::NewGang("Red Dogs", "Ace");
    base.gangNumber = 2;
    base.tanks = 30000;
    base.turnsLeft = 5;
    base.lastPlayDay = 2060;

    GangRecord stored = base;  // another node: an attack and a gift
    stored.grunts -= 4;
    stored.cash += 500;
    stored.tanks = 32767;
    stored.turnsLeft = 9;  // written by a second session of the same caller

    GangRecord ours = base;  // this run
    ours.grunts += 10;
    ours.cash -= 200;
    ours.tanks = 30001;
    ours.lastPlayDay = 2061;

    const GangRecord added = kv::MergeGang(stored, base, ours, MergeRule::AddChanges);
    EXPECT_EQ(added.grunts, base.grunts - 4 + 10);
    EXPECT_EQ(added.cash, base.cash + 500 - 200);
    EXPECT_EQ(added.tanks, -32768);  // 16 bits, wrapped
    EXPECT_EQ(added.turnsLeft, 9);   // not changed by this run: as stored
    EXPECT_EQ(added.lastPlayDay, 2061);
    EXPECT_EQ(added.gangName, "Red Dogs");

    ours.gangName = "Red Wolves";
    const GangRecord taken = kv::MergeGang(stored, base, ours, MergeRule::TakeChanges);
    EXPECT_EQ(taken.grunts, ours.grunts);
    EXPECT_EQ(taken.cash, ours.cash);
    EXPECT_EQ(taken.tanks, 30001);
    EXPECT_EQ(taken.turnsLeft, 9);
    EXPECT_EQ(taken.gangName, "Red Wolves");
    EXPECT_EQ(taken.leaderName, "Ace");

    // Nobody else wrote: the result is this run's record, whatever the rule.
    EXPECT_EQ(kv::MergeGang(base, base, ours, MergeRule::AddChanges), ours);
    EXPECT_EQ(kv::MergeGang(base, base, ours, MergeRule::TakeChanges), ours);
}

TEST(PlainBulletin, IsTheAnsiBulletinWithoutItsEscapeSequences) {
    kvtest::ScopedGameDir dir;
    GangRecord g = kvtest::NewGang("Red Dogs", "Ace");
    g.score = 190;
    kvtest::WriteGangFile({g});
    kvtest::TestSession t;
    kv::WriteScoreFiles(t.s);
    const std::string ansi = kvtest::ReadFileBytes("KORSCORE.ANS");
    const std::string plain = kvtest::ReadFileBytes("KORSCORE.TXT");
    EXPECT_EQ(plain, kv::PlainBulletin(ansi));
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    const std::string rule = "<" + std::string(29, '\xCD') + "The Crime Bosses" + std::string(33, '\xCD') + ">";
    EXPECT_EQ(plain, "\r\n" + rule + "\r\n\r\n" +
                         " Gang #                Gang Name                  Gang Score      Operations\r\n\r\n"
                         "[  1  ]                   Red Dogs                   [190]            {1}\r\n"
                         "\r\n\r\n" +
                         rule + "\r\n");
}

}  // namespace
