// korvash --backup as the sysop runs it: the one line it prints and the
// exit code for each way it ends.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/formats/game_files.h"
#include "door/formats/mail_record.h"
#include "door/platform/locks.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/run_program.h"

namespace {

using kvtest::ReadFileBytes;
using kvtest::WriteFileBytes;

// The names written here are relative, so a ScopedGameDir must already be in place when this is
// called. The two gangs and three mail records are the counts the summary line is checked against.
void WriteGame() {
    kvtest::WriteGangFile({kvtest::NewGang("Red Hand", "Ann Red"), kvtest::NewGang("Blue Fist", "Bo Blue")});
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    // The message count expected later is 3, so zero-filled records count as messages too.
    WriteFileBytes("MAIL.KOR", std::string(3 * kv::kMailRecordSize, '\0'));
    kvtest::InstallDisplayFiles();
}

kvtest::Ran Korvash(std::vector<std::string> args, std::vector<std::string> env = {}) {
    kvtest::RunOptions o;
    o.args = std::move(args);
    o.env = std::move(env);
    return kvtest::RunToEnd(o);
}

TEST(BackupSwitch, SaysWhatItWroteInOneLine) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    const kvtest::Ran r = Korvash({"--backup", "copy"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The total is summed from the source files rather than fixed in the test, so a change in a
    // display file's length can't break the expected line.
    std::size_t bytes = 0;
    // These ten names are the "10 files" of the expected output; a file added to the backup needs
    // adding here and in that number.
    for (const char* name : {"KORVASH.DAT", "CONFIG.KOR", "MAIL.KOR", "KORVASH.DOC", "KORVASH.ANS", "KORVASH.ASC",
                             "VELDRAN.LGA", "VELDRAN.LGS", "SUPPLY.KOR", "SUPPLY.ASC"}) {
        EXPECT_EQ(ReadFileBytes(std::string("copy/") + name), ReadFileBytes(name)) << name;
        bytes += ReadFileBytes(name).size();
    }
    EXPECT_EQ(r.out, "korvash: backup of 2 gangs and 3 messages written to copy (10 files, " + std::to_string(bytes) +
                         " bytes)\n");
}

TEST(BackupSwitch, EveryFailureIsOneLineAndItsExitCode) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool game;
        int code;
        std::string err;
    };
    // The last case works because WriteGame installs KORVASH.DOC as a plain file, so no folder can
    // be made beneath it.
    const Case cases[] = {
        {"no folder", {"--backup"}, true, 64, "Usage: korvash --backup DIR\n"},
        {"two folders", {"--backup", "a", "b"}, true, 64, "Usage: korvash --backup DIR\n"},
        {"the game directory",
         {"--backup", "."},
         true,
         73,
         "korvash: backup refused: . is the game directory itself\n"},
        {"not a game directory",
         {"--backup", "copy"},
         false,
         66,
         "korvash: backup refused: no KORVASH.DAT and CONFIG.KOR here: not a game directory\n"},
        {"a folder under a file",
         {"--backup", "KORVASH.DOC/copy"},
         true,
         74,
         "korvash: backup failed: make folder KORVASH.DOC/copy: Not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case keeps one run's files from deciding the next one's result.
        kvtest::ScopedGameDir dir;
        if (c.game) WriteGame();
        const kvtest::Ran r = Korvash(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // In the case without a game this shows that the refusal comes before the target folder is
        // made.
        EXPECT_FALSE(kvtest::FileExists("copy"));
    }
}

// The door's lock wait applies: a node that keeps the gang file locked
// past it sends the backup away with nothing written.
TEST(BackupSwitch, AGangFileKeptBusyEndsItWithNothingWritten) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    // The lock must stay held until the program has ended, so the result is kept in a variable
    // that lives to the end of the test.
    const auto held = kv::FileLock::Acquire(kv::kGangLockName, kv::LockMode::Exclusive);
    ASSERT_TRUE(held);
    // The short wait of 200 ms keeps the test quick.
    const kvtest::Ran r = Korvash({"--backup", "copy"}, {"KORVASH_LOCK_WAIT_MS=200"});
    EXPECT_EQ(r.code, 75);
    EXPECT_EQ(r.err, "korvash: backup refused: game files busy (KORVASH.LCK held past the lock wait)\n");
    // Just the two files are checked, so an empty copy folder would still pass.
    EXPECT_FALSE(kvtest::FileExists("copy/KORVASH.DAT"));
    EXPECT_FALSE(kvtest::FileExists("copy/CONFIG.KOR"));
}

}  // namespace
