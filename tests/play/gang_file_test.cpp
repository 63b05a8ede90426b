/*
 * Checks the gang file, KORVASH.DAT, both as raw bytes and through the session calls that read and
 * save gangs. A record is 423 bytes and gang n starts at n * 423, so slot 0 is a gap that counts
 * as no gang. Tests set up a file, act through GangFile or a session, then read the file back to
 * see what reached it. Each makes its ScopedGameDir before touching a file, and later steps in a
 * test build on what earlier ones left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/data/gang_file.h"
#include "door/play/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kvtest::NewGang;
using kvtest::ReadFileBytes;
using kvtest::WriteFileBytes;

// The order matters: the tests expect Red Dogs in slot 1, Blue Jays in 2 and Night Owls in 3.
std::vector<kv::GangRecord> ThreeGangs() {
    return {NewGang("Red Dogs", "Ace"), NewGang("Blue Jays", "Bo"), NewGang("Night Owls", "Cy")};
}

TEST(GangFile, CountsAndReadsTheGangsAfterSlotZero) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile(ThreeGangs());
    // Four slots for three gangs, 1692 bytes: the gap at slot 0 takes a full record's space.
    ASSERT_EQ(ReadFileBytes("KORVASH.DAT").size(), 423u * 4);

    auto f = kv::GangFile::TryOpenExisting();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->Count(), 3);
    kv::GangRecord g;
    EXPECT_FALSE(f->Read(0, g));
    ASSERT_TRUE(f->Read(1, g));
    EXPECT_EQ(g.gangName, "Red Dogs");
    ASSERT_TRUE(f->Read(3, g));
    EXPECT_EQ(g.gangName, "Night Owls");
    EXPECT_EQ(g.gangNumber, 3);
    EXPECT_FALSE(f->Read(4, g));

    kvtest::TestSession t;
    EXPECT_EQ(kv::CountGangs(t.s), 3);
}

TEST(GangFile, EmptyAndMissingFiles) {
    kvtest::ScopedGameDir dir;
    EXPECT_FALSE(kv::GangFile::TryOpenExisting().has_value());
    {
        // The inner scope ends this handle before the size is read and the file is opened again.
        // Creating the file writes no slot 0, so a count of slots less one must not give -1 here.
        kv::GangFile f = kv::GangFile::OpenOrCreate();
        EXPECT_EQ(f.Count(), 0);
    }
    EXPECT_EQ(ReadFileBytes("KORVASH.DAT").size(), 0u);

    // The first gang of an empty file goes to slot 1, after a zero gap.
    kv::GangFile f = kv::GangFile::OpenOrCreate();
    f.Write(1, NewGang("First", "Ace"));
    EXPECT_EQ(f.Count(), 1);
    f.Close();
    const std::string bytes = ReadFileBytes("KORVASH.DAT");
    ASSERT_EQ(bytes.size(), 846u);
    EXPECT_EQ(bytes.substr(0, 423), std::string(423, '\0'));
}

TEST(GangFile, AnyStoredGangLooksAtEveryGangButSlotZero) {
    kvtest::ScopedGameDir dir;
    const auto named = [](const std::string& name) {
        return [name](const kv::GangRecord& g) { return g.gangName == name; };
    };
    // No file gives an empty optional, which is not equal to false; a file without a match gives
    // false.
    EXPECT_FALSE(kv::AnyStoredGang(named("Red Dogs")).has_value());
    kvtest::WriteGangFile(ThreeGangs());
    EXPECT_EQ(kv::AnyStoredGang(named("Red Dogs")), true);
    EXPECT_EQ(kv::AnyStoredGang(named("Night Owls")), true);
    EXPECT_EQ(kv::AnyStoredGang(named("Grey Cats")), false);
    // Slot 0 is not a gang, whatever it holds.
    EXPECT_EQ(kv::AnyStoredGang(named("")), false);

    // Emptying keeps the file at zero bytes, so the answer after it is false and not an empty
    // optional.
    kv::EmptyGangFile();
    EXPECT_EQ(ReadFileBytes("KORVASH.DAT").size(), 0u);
    EXPECT_EQ(kv::AnyStoredGang(named("Red Dogs")), false);
}

TEST(GangFile, WritesOutsideTheGangSlotsAreRefused) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile(ThreeGangs());
    const std::string before = ReadFileBytes("KORVASH.DAT");
    kv::GangFile f = kv::GangFile::OpenOrCreate();
    EXPECT_THROW(f.Write(0, NewGang("Zero", "Z")), kv::FatalIoError);
    // With three gangs the next slot is 4, so a write to 5 would leave a hole there.
    EXPECT_THROW(f.Write(5, NewGang("Gap", "G")), kv::FatalIoError);
    EXPECT_THROW(f.Write(-1, NewGang("Neg", "N")), kv::FatalIoError);
    f.Close();
    EXPECT_EQ(ReadFileBytes("KORVASH.DAT"), before);
}

// An older version could leave a torn record after a failed enrolment.
TEST(GangFile, ATornLastRecordIsNoGangAndNeverFatal) {
    kvtest::ScopedGameDir dir;
    // 1692 + 100 bytes is four whole slots and a remainder, which must not count as gang 4.
    WriteFileBytes("KORVASH.DAT", kvtest::GangFileBytes(ThreeGangs()) + std::string(100, 'x'));
    kv::GangFile f = kv::GangFile::OpenOrCreate();
    EXPECT_EQ(f.Count(), 3);
    kv::GangRecord g;
    EXPECT_FALSE(f.Read(4, g));
    f.Close();
    kvtest::TestSession t;
    EXPECT_FALSE(kv::ReadRival(t.s, 4));
    EXPECT_NE(t.io.remoteOut.find("That Gang is no longer in the game"), std::string::npos);
}

TEST(GangFile, RivalIsReadFromItsSlotAndWrittenToItsNumber) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile(ThreeGangs());
    kvtest::TestSession t;
    ASSERT_TRUE(kv::ReadRival(t.s, 2));
    EXPECT_EQ(t.s.rivalGang.gangName, "Blue Jays");
    t.s.rivalGang.grunts = 77;
    // WriteRival is given no slot; the change must land in slot 2, which is index 1 of the vector
    // read back.
    ASSERT_TRUE(kv::WriteRival(t.s));
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 3u);
    EXPECT_EQ(gangs[1].grunts, 77);
    EXPECT_EQ(gangs[0].grunts, 10);
    EXPECT_EQ(gangs[2].grunts, 10);

    // Slot 0 can never be a gang, so asking for it is fatal, while a slot past the end only gives
    // a message and false.
    EXPECT_THROW(static_cast<void>(kv::ReadRival(t.s, 0)), kv::FatalIoError);
    // A slot past the end: the gang left (another node's purge) since the
    // caller chose it.
    t.io.remoteOut.clear();
    EXPECT_FALSE(kv::ReadRival(t.s, 9));
    EXPECT_NE(t.io.remoteOut.find("That Gang is no longer in the game - nothing was changed."), std::string::npos);
}

TEST(SaveGang, RewritesOnlyItsOwnRecord) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile(ThreeGangs());
    const std::string before = ReadFileBytes("KORVASH.DAT");
    kvtest::TestSession t;
    t.s.currentGang = kvtest::ReadGangFile()[2];
    t.s.currentGang.cash = 123456;
    t.s.currentGang.gangName = "Night Hawks";
    kv::SaveGang(t.s);

    const std::string after = ReadFileBytes("KORVASH.DAT");
    ASSERT_EQ(after.size(), before.size());
    // 1269 is 3 * 423: slot 0 and the first two gangs stay byte for byte, and only the third
    // gang's record differs.
    EXPECT_EQ(after.substr(0, 1269), before.substr(0, 1269));
    EXPECT_NE(after.substr(1269, 423), before.substr(1269, 423));
    const auto gangs = kvtest::ReadGangFile();
    EXPECT_EQ(gangs[2], t.s.currentGang);
    EXPECT_TRUE(t.io.remoteOut.empty());
}

TEST(SaveGang, MissingFileGivesTheTwoLinesAndExitCodeOne) {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    t.s.currentGang = NewGang("Red Dogs", "Ace");
    t.s.currentGang.gangNumber = 1;
    // Caught by hand, not with EXPECT_THROW, so that the exit code can be checked too.
    try {
        kv::SaveGang(t.s);
        FAIL() << "no exit";
    } catch (const kv::EndOfRun& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_NE(t.io.remoteOut.find("Support File - KORVASH.DAT missing or bad!\r\nPlease notify SysOp immediately!\r\n"),
              std::string::npos);
    // A failed save must not leave a new file behind, as OpenOrCreate would.
    EXPECT_FALSE(kvtest::FileExists("KORVASH.DAT"));
}

TEST(RescoreAndSave, SetsTheScoreAndSaves) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile({NewGang("Red Dogs", "Ace")});
    kvtest::TestSession t;
    t.s.currentGang = kvtest::ReadGangFile()[0];
    // A stored score of 0 shows that the 190 below comes from the rescore, in the session and in
    // the file.
    ASSERT_EQ(t.s.currentGang.score, 0);
    kv::RescoreAndSave(t.s);
    EXPECT_EQ(t.s.currentGang.score, 190);
    EXPECT_EQ(kvtest::ReadGangFile()[0].score, 190);
}

}  // namespace
