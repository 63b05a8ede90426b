/*
 * Runs the lookup and enrolment of a caller's gang against real files in a scratch game directory,
 * with scripted keys. FindOrEnrolGang matches the caller's alias to a gang leader; on a match it
 * loads that gang silently, otherwise it holds the dialogue and appends a record. Tests then
 * compare the session's gang, the text sent and the bytes of KORVASH.DAT. Key scripts must follow
 * the dialogue exactly: guts, name, confirmation, and a last Enter for the closing pause. Later
 * tests bring in a second node, through a file written in mid-dialogue or a lock held elsewhere.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/data/game_locks.h"
#include "door/formats/gang_record.h"
#include "door/platform/locks.h"
#include "door/play/shared_files.h"
#include "door/session/player.h"
#include "tests/runtime/io_fixtures.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kv::GangRecord;

// Grunts and cash depend on the slot (slot 3 has 103 and 15000), so a record loaded from the wrong
// place cannot compare equal. The slot passed must match the gang's position in the list given to
// the file writer, counted from 1.
GangRecord Gang(const std::string& name, const std::string& leader, std::int16_t slot) {
    GangRecord g;
    g.gangName = name;
    g.leaderName = leader;
    g.gangNumber = slot;
    g.grunts = 100 + slot;
    g.cash = 5000 * slot;
    g.reserved = "<Reserved>";
    return g;
}

GangRecord StoredGang(const std::string& file, std::int32_t slot) {
    // Slot n starts at n records into the file: record 0 belongs to no gang, and a file with gangs
    // 1 to 3 is four records long.
    const std::size_t at = kv::kGangRecordSize * static_cast<std::size_t>(slot);
    // ASSERT cannot be used in a function that returns a value, so a short file is only recorded
    // as a failure here. The bound in the loop then keeps the read inside the string, and the
    // bytes not filled stay zero.
    EXPECT_GE(file.size(), at + kv::kGangRecordSize);
    kv::GangBytes b{};
    for (std::size_t i = 0; i < b.size() && at + i < file.size(); ++i) b[i] = static_cast<std::uint8_t>(file[at + i]);
    return kv::DecodeGang(b);
}

std::size_t Occurrences(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches would count separately: "aa" is
    // found twice in "aaa".
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// Guts "y", the name, confirmation "y".
std::string Attempt(const std::string& name) { return "y" + name + "\ry"; }

// The directory is declared before the session, so it is set up first and removed last. The turns,
// protection and day stamp set here come back in the new gang's record.
struct Enrolment : ::testing::Test {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    Enrolment() {
        t.s.drop.callerName = "Dana";
        t.s.config.turnsPerDay = 7;
        t.s.config.protectionTurns = 5;
        t.s.todayStamp = 2060;
    }
};

// Compares the whole record, not just the name, and requires that a returning caller sees nothing
// and that the lookup leaves the file byte for byte as it was.
TEST_F(Enrolment, LookupMatchesTheLeaderWhateverTheCaseOfItsLetters) {
    struct Case {
        const char* alias;
        std::int16_t slot;
    };
    const Case cases[] = {{"Ace", 1}, {"ACE", 1}, {"bob", 2}, {"cArLa-9", 3}};
    const std::string file =
        kvtest::GangFileBytes({Gang("Alpha", "ace", 1), Gang("Beta", "BOB", 2), Gang("Gamma", "Carla-9", 3)});
    for (const Case& c : cases) {
        // Rewritten for each alias, so a case that changed the file could not affect the next.
        kvtest::WriteFileBytes("KORVASH.DAT", file);
        kvtest::TestSession call;
        call.s.drop.callerName = c.alias;
        kv::FindOrEnrolGang(call.s);
        EXPECT_EQ(call.s.currentGang, StoredGang(file, c.slot)) << c.alias;
        EXPECT_EQ(call.io.remoteOut, "") << c.alias;
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), file) << c.alias;
    }
}

// Both leaders match "Dana" once case is ignored; the lower slot wins.
TEST_F(Enrolment, OnlyTheFirstMatchingGangCounts) {
    kvtest::WriteGangFile({Gang("First", "Dana", 1), Gang("Second", "DANA", 2)});
    kv::FindOrEnrolGang(t.s);
    EXPECT_EQ(t.s.currentGang.gangName, "First");
}

// Only letter case is forgiven. The blank at the end of "Dana " and the @ in "D@na" each make
// another leader, so the caller is enrolled as gang 3 behind them.
TEST_F(Enrolment, NonLettersMustMatchExactly) {
    const std::string file = kvtest::GangFileBytes({Gang("Alpha", "Dana ", 1), Gang("Beta", "D@na", 2)});
    kvtest::WriteFileBytes("KORVASH.DAT", file);
    t.io.remoteIn = Attempt("Night Owls") + "\r";
    kv::FindOrEnrolGang(t.s);
    EXPECT_EQ(t.s.currentGang.gangNumber, 3);
}

TEST_F(Enrolment, NewGangGoesPastTheLastSlotWithItsStartingValues) {
    kvtest::WriteGangFile({Gang("Alpha", "A", 1), Gang("Beta", "B", 2), Gang("Gamma", "C", 3)});
    t.io.remoteIn = Attempt("Night Owls") + "\r";
    kv::FindOrEnrolGang(t.s);

    // Fields not set below must keep the default of GangRecord, because the comparison covers the
    // whole record.
    GangRecord want;
    want.gangName = "Night Owls";
    want.leaderName = "Dana";
    want.gangNumber = 4;
    want.score = 190;
    want.grunts = 10;
    want.henchmen = 2;
    want.hitMen = 1;
    want.cash = 200;
    want.food = 100;
    want.foodVendors = 1;
    // This and the next two values come from the fixture's settings; the other numbers are the
    // fixed start of a new gang.
    want.turnsLeft = 7;
    want.protection = 5;
    want.lastPlayDay = 2060;
    want.reserved = "<Reserved>";
    EXPECT_EQ(t.s.currentGang, want);

    const std::string file = kvtest::ReadFileBytes("KORVASH.DAT");
    // Record 0 and gangs 1 to 4 make five records, so the file grew by exactly one.
    ASSERT_EQ(file.size(), 5 * kv::kGangRecordSize);
    EXPECT_EQ(StoredGang(file, 4), want);
    EXPECT_EQ(StoredGang(file, 3).gangName, "Gamma");
    // All keys are used up, including the Enter after the confirmation, which shows that the call
    // pauses once more after enrolling.
    EXPECT_EQ(t.io.remotePos, t.io.remoteIn.size());
}

TEST_F(Enrolment, EmptyOrMissingGangFileGivesSlotOne) {
    for (bool missing : {false, true}) {
        // Without its own directory, the second pass would find the file the first pass had
        // written, and the missing case would not be tested.
        kvtest::ScopedGameDir fresh;
        if (!missing) kvtest::WriteFileBytes("KORVASH.DAT", "");
        kvtest::TestSession call;
        call.s.drop.callerName = "Dana";
        call.io.remoteIn = Attempt("Night Owls") + "\r";
        kv::FindOrEnrolGang(call.s);
        EXPECT_EQ(call.s.currentGang.gangNumber, 1) << missing;
        const std::string file = kvtest::ReadFileBytes("KORVASH.DAT");
        // Slot 1 of an empty file still leaves record 0 in front, hence two records. A missing
        // file is created with the same layout.
        ASSERT_EQ(file.size(), 2 * kv::kGangRecordSize) << missing;
        EXPECT_EQ(StoredGang(file, 1).gangName, "Night Owls") << missing;
        EXPECT_EQ(StoredGang(file, 1).score, 190) << missing;
    }
}

TEST_F(Enrolment, DialogueTextAndColours) {
    kvtest::WriteFileBytes("KORVASH.DAT", "");
    t.io.remoteIn = Attempt("Night Owls") + "\r";
    kv::FindOrEnrolGang(t.s);
    const std::string& out = t.Seen();
    // Other output such as echo and pauses may lie between these pieces, but each piece must match
    // exactly. The colour before "Name Your Gang" appears twice because the prompt carries one of
    // its own besides the one the game sets; the test without ANSI shows that the prompt's own
    // colour remains.
    const std::vector<std::string> inOrder = {
        "\f",
        " \r\n \r\n\x1b[0;37;40m   A Big hairy man, named Guido, comes up to you\r\n"
        "and smiles. \"So, you want to be a gangster ey?\",\r\n"
        "\"Well, bein' a gangster takes guts!\"\r\n \r\n"
        "You got enough guts for this kid? ",
        " \r\n\x1b[0;37;40m\" Whatcha Gonna call yerself , Punk? \"\r\n\x1b[1;33;40m:\x1b[1;36;40m",
        "Night Owls",
        " \r\n\x1b[1;33;40m\x1b[1;33;40mName Your Gang \x1b[1;36;40m[\x1b[1;31;40mNight Owls\x1b[1;36;40m] ?",
        " \r\n\x1b[0;37;40mChecking Existing Gangs...........You check out ok, kid!\r\n",
        " \r\n \r\n\x1b[0;37;40mInitializing................Welcome to the Streets Kid!\r\n \r\n \r\n \r\n",
    };
    // Each search starts behind the previous piece, so the right texts in the wrong order fail.
    std::size_t at = 0;
    for (const std::string& piece : inOrder) {
        const auto found = out.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << piece;
        at = found + piece.size();
    }
}

TEST_F(Enrolment, ConfirmationKeepsItsColoursWithoutAnsi) {
    kvtest::TestSession plain(false, false);
    plain.s.drop.callerName = "Dana";
    kvtest::WriteFileBytes("KORVASH.DAT", "");
    // The empty name is shown between the brackets for confirmation and refused only after that,
    // so a second full attempt has to follow.
    plain.io.remoteIn = Attempt("") + Attempt("Night Owls") + "\r";
    kv::FindOrEnrolGang(plain.s);
    const std::string& out = plain.Seen();
    EXPECT_NE(out.find("\x1b[1;33;40mName Your Gang \x1b[1;36;40m[\x1b[1;31;40m\x1b[1;36;40m] ?"), std::string::npos);
    EXPECT_NE(out.find("\x1b[1;33;40mName Your Gang \x1b[1;36;40m[\x1b[1;31;40mNight Owls\x1b[1;36;40m] ?"),
              std::string::npos);
    // The game's own colours stay off.
    EXPECT_EQ(out.find("\x1b[0;37;40m"), std::string::npos);
}

TEST_F(Enrolment, NameChecks) {
    const std::string kDup = "Found a match!\r\n \r\nYou will need to choose a new name.\r\n";
    const std::string kLead =
        " \r\n\x1b[0;37;40mSPACEs are not allowed as leading characters for Gang Names.\r\n"
        "You will have to choose another name for your gang. Sorry.\r\n \r\n";
    const std::string kTrail =
        " \r\n\x1b[0;37;40mSPACEs are not allowed as the trailing characters for Gang Names.\r\n"
        "You will have to choose another name for your gang. Sorry.\r\n \r\n";
    struct Case {
        std::string name;
        std::string refusal;  // empty: accepted at once
    };
    // The rows also fix the order of the checks. " odd" starts with a blank yet is reported as a
    // duplicate of " Odd", so the match comes before the blank rules; a lone " " gets the leading
    // message, so that rule comes before the trailing one. Names are compared whole: two blanks
    // inside, or an added "II", make a new name.
    const std::vector<Case> cases = {
        {"red dogs", kDup}, {"RED DOGS", kDup}, {" Red Dogs", kLead}, {"Red Dogs ", kTrail}, {"", kLead},
        {" ", kLead},       {" odd", kDup},     {"Red  Dogs", ""},    {"Red Dogs II", ""},
    };
    for (const Case& c : cases) {
        kvtest::WriteGangFile({Gang("Red Dogs", "Rex", 1), Gang(" Odd", "Ody", 2)});
        kvtest::TestSession call;
        call.s.drop.callerName = "Dana";
        // A refused name sends the caller back to the guts question, so the script needs a whole
        // second attempt and the opening text appears twice.
        call.io.remoteIn = Attempt(c.name) + (c.refusal.empty() ? "" : Attempt("Fresh Start")) + "\r";
        kv::FindOrEnrolGang(call.s);
        const std::string& out = call.Seen();
        const std::string checking = "Checking Existing Gangs...........";
        if (c.refusal.empty()) {
            EXPECT_EQ(call.s.currentGang.gangName, c.name) << '[' << c.name << ']';
            EXPECT_EQ(Occurrences(out, "A Big hairy man"), 1u) << '[' << c.name << ']';
        } else {
            EXPECT_NE(out.find(checking + c.refusal), std::string::npos) << '[' << c.name << ']';
            EXPECT_EQ(Occurrences(out, "A Big hairy man"), 2u) << '[' << c.name << ']';
            EXPECT_EQ(call.s.currentGang.gangName, "Fresh Start") << '[' << c.name << ']';
        }
        // A refusal takes no slot: the gang is number 3 after one attempt or two.
        EXPECT_EQ(call.s.currentGang.gangNumber, 3) << '[' << c.name << ']';
    }
}

// "n" at the confirmation leads back to the opening question, and the check against existing gangs
// runs only after a "y". That is why the opening appears twice and the check once.
TEST_F(Enrolment, SayingNoToTheNameStartsOver) {
    kvtest::WriteFileBytes("KORVASH.DAT", "");
    t.io.remoteIn = "yFirst\rn" + Attempt("Second") + "\r";
    kv::FindOrEnrolGang(t.s);
    EXPECT_EQ(t.s.currentGang.gangName, "Second");
    EXPECT_EQ(Occurrences(t.Seen(), "A Big hairy man"), 2u);
    EXPECT_EQ(Occurrences(t.Seen(), "Checking Existing Gangs"), 1u);
}

// Refusing ends the run by an EndOfRun exception with code 1, after a pause that takes the Enter
// in the script.
TEST_F(Enrolment, RefusalEndsWithExitOneAndWritesNothing) {
    const std::string file = kvtest::GangFileBytes({Gang("Red Dogs", "Rex", 1)});
    kvtest::WriteFileBytes("KORVASH.DAT", file);
    t.io.remoteIn = "n\r";
    try {
        kv::FindOrEnrolGang(t.s);
        FAIL() << "no exit";
    } catch (const kv::EndOfRun& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_NE(t.Seen().find("\x1b[0;37;40m \r\n \r\nWell, maybe you'll have enough guts some other\r\n"
                            "time, YA STINKIN WUSSY!\r\n \r\n"),
              std::string::npos);
    EXPECT_NE(t.Seen().find("Press <"), std::string::npos);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), file);
}

TEST_F(Enrolment, GangFileGoneAtTheCheckEndsWithItsMessage) {
    t.io.remoteIn = Attempt("Night Owls") + "\r";
    try {
        // Called directly because FindOrEnrolGang accepts a missing file and starts at slot 1.
        // Here the file is absent when the name check opens it, which must end the call and must
        // not create the file.
        kv::EnrolNewGang(t.s, 1);
        FAIL() << "no exit";
    } catch (const kv::EndOfRun& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_NE(t.Seen().find("Checking Existing Gangs........... \r\n"
                            "Gang Data file corrupt or missing..Inform sysop PRONTO!\r\n \r\n"),
              std::string::npos);
    EXPECT_NE(t.Seen().find("Press <"), std::string::npos);
    EXPECT_FALSE(kvtest::FileExists("KORVASH.DAT"));
}

// Leader names are stored with at most 40 characters. The two aliases agree only in their first 50
// and differ after that, so the second call finds the gang only if the lookup cuts the alias to
// the stored length too. Otherwise such a caller would be enrolled anew on each call.
TEST_F(Enrolment, LongAliasFindsItsGangAgain) {
    const std::string alias(50, 'x');
    kvtest::WriteGangFile({Gang("Alpha", "A", 1)});
    t.s.drop.callerName = alias + "tail";
    t.io.remoteIn = Attempt("Night Owls") + "\r";
    kv::FindOrEnrolGang(t.s);
    EXPECT_EQ(t.s.currentGang.leaderName, std::string(40, 'x'));
    const std::string after = kvtest::ReadFileBytes("KORVASH.DAT");

    kvtest::TestSession again;
    again.s.drop.callerName = std::string(50, 'X') + "other";
    kv::FindOrEnrolGang(again.s);
    EXPECT_EQ(again.s.currentGang.gangName, "Night Owls");
    EXPECT_EQ(again.s.currentGang.gangNumber, 2);
    EXPECT_EQ(again.io.remoteOut, "");
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), after);
}

}  // namespace

namespace {

TEST(EnrolmentFull, NoSixteenBitGangNumberLeftRefusesBeforeTheDialogue) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteFileBytes("KORVASH.DAT", "");
    // 32768 blank records fill slots 0 to 32767. The next gang would be number 32768, one more
    // than a signed 16-bit field can hold.
    std::filesystem::resize_file("KORVASH.DAT", kv::kGangRecordSize * 32768);
    kvtest::TestSession t;
    t.s.drop.callerName = "Dana";
    try {
        kv::FindOrEnrolGang(t.s);
        FAIL() << "enrolled past gang 32767";
    } catch (const kv::FatalIoError& e) {
        EXPECT_EQ(e.code, EFBIG);
    }
    // The limit must be noticed before the first prompt, so that nobody answers the dialogue in
    // vain.
    EXPECT_EQ(t.io.remoteOut, "");
    EXPECT_EQ(std::filesystem::file_size("KORVASH.DAT"), kv::kGangRecordSize * 32768);
}

}  // namespace

namespace {

// The caller's keys, with the same alias's gang written by another node
// once the name has been typed.
class OtherNodeEnrols : public kvtest::FakeChannels {
public:
    std::size_t writeAfter = 0;
    std::uint8_t ReadRemote() override {
        // The test comes before the read, so the file appears just as the byte at this position is
        // about to be fetched.
        if (remotePos == writeAfter) kvtest::WriteGangFile({Gang("Night Owls", "DANA", 1)});
        return FakeChannels::ReadRemote();
    }
};

TEST(EnrolmentTwoNodes, SameAliasEnrolledElsewhereMeanwhileIsLoadedNotEnrolledTwice) {
    kvtest::ScopedGameDir dir;
    OtherNodeEnrols io;
    kv::Session s(io);
    s.localMode = false;
    s.drop.callerName = "Dana";
    io.remoteIn = Attempt("Red Dogs") + "\r";
    // The script is 12 bytes long: "y", "Red Dogs" with its Enter, "y" and the last Enter.
    // Position 10 is the confirming "y", so the first lookup has already found no gang, and only a
    // second look before writing can find the new one.
    io.writeAfter = io.remoteIn.size() - 2;  // before the confirmation
    kv::FindOrEnrolGang(s);
    EXPECT_NE(io.remoteOut.find("You already lead a gang - it was just set up on another line."), std::string::npos);
    EXPECT_EQ(s.currentGang.gangName, "Night Owls");
    // One gang in the file means that the name typed here was dropped and no second record was
    // added.
    EXPECT_EQ(kvtest::ReadGangFile().size(), 1u);
}

}  // namespace

namespace {

// Sets the lock wait to zero for a scope. The bound is shared by the whole process, so the
// destructor must put it back for later tests. It restores the default and not the earlier value,
// so guards must not be nested.
class NoLockWait {
public:
    NoLockWait() { kv::SetLockWaitBound(std::chrono::milliseconds(0)); }
    ~NoLockWait() { kv::SetLockWaitBound(kv::kDefaultLockWait); }
    NoLockWait(const NoLockWait&) = delete;
    NoLockWait& operator=(const NoLockWait&) = delete;
};

// The endings the game adds to a call (a gang in play on another node, a
// gang file busy past the wait) stay on the caller's screen until Enter:
// the message, an empty line, the pause; keys other than Enter are
// swallowed. A lock held through another descriptor stands for the other
// node.
TEST(CallEndings, TheGamesOwnEndingsWaitForEnter) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Dana")});
    // Without this, each attempt at a held lock would first sit out the default wait.
    const NoLockWait noWait;
    // NewLine sends a blank before its line end.
    const std::string newLine = " \r\n";
    const std::string pause = newLine + kvtest::PressPrompt() + kvtest::Erase(27);
    {
        kvtest::TestSession playing;
        playing.s.drop.callerName = "Dana";
        // Has to stay alive to the end of the block, since the second call is refused only while
        // this claim is held.
        const kv::FileLock claim = kv::ClaimCallersGang(playing.s);
        kvtest::TestSession second;
        second.s.drop.callerName = "DANA";
        // The "x" must be read and ignored by the pause, and only the Enter ends it, so both bytes
        // are gone at the end.
        second.io.remoteIn = "x\r";
        EXPECT_THROW(kv::ClaimCallersGang(second.s), kv::EndOfRun);
        // The full output is compared, so neither the enrolment dialogue nor other text may come
        // before the message.
        EXPECT_EQ(second.io.remoteOut, newLine + kvtest::Color(0, 37) +
                                           "Your gang is already being played on another node - try again later.\r\n" +
                                           pause);
        EXPECT_EQ(second.io.remotePos, 2u);
    }
    {
        // Takes the gang file's lock itself and not the claim on one gang, so here even the lookup
        // cannot start and the caller gets the busy message.
        const auto held = kv::FileLock::TryAcquire(kv::kGangLockName, kv::LockMode::Exclusive);
        ASSERT_TRUE(held);
        kvtest::TestSession t;
        t.s.drop.callerName = "Dana";
        t.io.remoteIn = "\r";
        EXPECT_THROW(kv::FindOrEnrolGang(t.s), kv::EndOfRun);
        EXPECT_EQ(t.io.remoteOut, newLine + std::string(kv::kLockBusyMessage) + "\r\n" + pause);
    }
}

}  // namespace
