// korvash --backup's copy: what it holds, where it may go, and what a busy
// lock leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "door/base/settings.h"
#include "door/data/backup.h"
#include "door/data/journal.h"
#include "door/formats/game_files.h"
#include "door/formats/gang_record.h"
#include "door/formats/mail_record.h"
#include "door/platform/locks.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"

namespace {

using kv::BackupOutcome;
using kvtest::FileExists;
using kvtest::ReadFileBytes;
using kvtest::WriteFileBytes;

std::vector<kv::GangRecord> TwoGangs() {
    return {kvtest::NewGang("Red Hand", "Ann Red"), kvtest::NewGang("Blue Fist", "Bo Blue")};
}

std::string MailBytes(int messages) {
    std::string out;
    for (int i = 0; i < messages; ++i) {
        kv::MailRecord m;
        m.toName = "Blue Fist";
        m.fromName = "Red Hand";
        m.subject = "note " + std::to_string(i);
        const kv::MailBytes b = kv::EncodeMail(m);
        out.append(b.begin(), b.end());
    }
    return out;
}

void WriteGame() {
    kvtest::WriteGangFile(TwoGangs());
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    WriteFileBytes("MAIL.KOR", MailBytes(3));
    WriteFileBytes("SERVER.KOR", "tag=XA name=\"Xanadu BBS\" port=5601\n");
    kvtest::InstallDisplayFiles();
}

// A change committed through the journal and left there, as a node leaves
// it between its commit and its write in place.
void CommitWithoutApplying(int slot, const kv::GangRecord& g) {
    // A failed ASSERT here leaves only this helper, not the calling test, which therefore checks
    // for itself that the change is still waiting. Record 0 takes the first 423 bytes, so slot 2
    // is written at offset 846.
    const kv::GangBytes bytes = kv::EncodeGang(g);
    const auto lock = kv::LockGangFileForChange();
    ASSERT_TRUE(lock);
    [[maybe_unused]] const kv::JournalSync left =
        kv::CommitWrites({{kv::JournalTarget::GangFile, slot * 423, {bytes.begin(), bytes.end()}}});
}

std::vector<kv::GangRecord> GangsIn(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    std::vector<kv::GangRecord> out;
    // Starts past record 0 and ignores an incomplete record at the end: a file of 1269 bytes gives
    // two gangs, at 423 and 846.
    for (std::size_t at = 423; at + 423 <= bytes.size(); at += 423) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        out.push_back(kv::DecodeGang(std::span<const std::uint8_t, 423>(p, 423)));
    }
    return out;
}

// Gang 1's change is finished in the gang file while gang 2's is only committed, so the copy is
// right only if it joins the file with the journal.
TEST(Backup, HoldsAChangeTheJournalHasNotYetPutInPlace) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    // The journal's first change is made durable and in place at once.
    kv::GangRecord red = TwoGangs()[0];
    red.gangNumber = 1;
    red.cash = 111;
    {
        const kv::GangBytes bytes = kv::EncodeGang(red);
        auto lock = kv::LockGangFileForChange();
        ASSERT_TRUE(lock);
        kv::JournalSync sync = kv::CommitWrites({{kv::JournalTarget::GangFile, 423, {bytes.begin(), bytes.end()}}});
        lock->Release();
        sync.Finish();
    }
    kv::GangRecord blue = TwoGangs()[1];
    blue.gangNumber = 2;
    blue.cash = 4242;
    CommitWithoutApplying(2, blue);
    // Without this check the test could pass on a plain copy of the gang file, with nothing
    // waiting in the journal.
    ASSERT_NE(kvtest::ReadGangFile()[1].cash, 4242) << "the change must still be in the journal only";

    const kv::BackupResult r = kv::WriteBackup("copy");
    ASSERT_EQ(r.outcome, BackupOutcome::Ok) << r.refusal;
    const std::vector<kv::GangRecord> copied = GangsIn("copy/KORVASH.DAT");
    ASSERT_EQ(copied.size(), 2U);
    EXPECT_EQ(copied[0].cash, 111);
    EXPECT_EQ(copied[1].cash, 4242);
    // The waiting change is already merged into the copied gang file, so the copy needs no journal
    // of its own.
    EXPECT_FALSE(FileExists("copy/KORVASH.JNL"));
    // The copy is the gang file the journal leaves once it is in place.
    {
        // Taking this lock is what settles the waiting change into the live file. It has to come
        // after the backup, or the journal would have nothing left to contribute; the inner scope
        // releases it before the files are compared.
        const auto settled = kv::LockGangFileExclusive();
        ASSERT_TRUE(settled);
    }
    EXPECT_TRUE(ReadFileBytes("copy/KORVASH.DAT") == ReadFileBytes("KORVASH.DAT"));
}

TEST(Backup, CopiesEveryFileWholeAndRefreshesAnEarlierCopy) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    const std::vector<std::string> names = {"KORVASH.DAT", "CONFIG.KOR",  "MAIL.KOR",    "SERVER.KOR",
                                            "KORVASH.DOC", "KORVASH.ANS", "KORVASH.ASC", "VELDRAN.LGA",
                                            "VELDRAN.LGS", "SUPPLY.KOR",  "SUPPLY.ASC"};
    // No part of this path exists yet, so the backup has to create the parent folders too. The
    // second call names the same folder without the closing slash.
    kv::BackupResult r = kv::WriteBackup("a/b/copy/");
    ASSERT_EQ(r.outcome, BackupOutcome::Ok) << r.refusal;
    EXPECT_EQ(r.gangs, 2);
    EXPECT_EQ(r.messages, 3);
    // The loop below looks only at the expected names; the count is what catches an extra file in
    // the copy.
    EXPECT_EQ(r.files.size(), names.size());
    for (const std::string& name : names) EXPECT_EQ(ReadFileBytes("a/b/copy/" + name), ReadFileBytes(name)) << name;
    struct stat st {};
    ASSERT_EQ(::stat("a/b/copy", &st), 0);
    // The mask drops the file type bits, leaving the permissions: the folder is open to its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700U);

    // A later game: one message read, SERVER.KOR gone; and a journal that
    // does not belong to the copy beside it.
    WriteFileBytes("MAIL.KOR", MailBytes(2));
    ASSERT_EQ(::unlink("SERVER.KOR"), 0);
    WriteFileBytes("a/b/copy/KORVASH.JNL", "stale");
    r = kv::WriteBackup("a/b/copy");
    ASSERT_EQ(r.outcome, BackupOutcome::Ok) << r.refusal;
    EXPECT_EQ(r.messages, 2);
    // MailBytes(2) is an exact prefix of MailBytes(3), so this fails if the refresh overwrites the
    // old file but leaves its third message at the end.
    EXPECT_EQ(ReadFileBytes("a/b/copy/MAIL.KOR"), MailBytes(2));
    // A file that has left the game must leave the copy as well, or the folder would mix two
    // different states of the game.
    EXPECT_FALSE(FileExists("a/b/copy/SERVER.KOR"));
    EXPECT_FALSE(FileExists("a/b/copy/KORVASH.JNL"));
}

// Each case gets a fresh game directory, and `make` puts the obstacle into it before the backup
// runs. The first three name the game directory in different ways, so comparing the path text
// alone would not recognise them all.
TEST(Backup, RefusesAFolderItMayNotWriteInto) {
    struct Case {
        const char* what;
        void (*make)();
        const char* folder;
        BackupOutcome outcome;
    };
    const Case cases[] = {
        {"the game directory", [] {}, ".", BackupOutcome::GameDir},
        {"the game directory by a link", [] { ASSERT_EQ(::symlink(".", "here"), 0); }, "here", BackupOutcome::GameDir},
        {"the game directory by another path", [] { ASSERT_EQ(::mkdir("sub", 0700), 0); }, "sub/..",
         BackupOutcome::GameDir},
        {"a plain file", [] { WriteFileBytes("plain", "x"); }, "plain", BackupOutcome::InTheWay},
        {"a link in the place of the gang file",
         [] {
             ASSERT_EQ(::mkdir("out", 0700), 0);
             // The link's target is resolved from inside `out`, so it leads to the live gang file;
             // a backup that followed it would write onto the game it is copying.
             ASSERT_EQ(::symlink("../KORVASH.DAT", "out/KORVASH.DAT"), 0);
         },
         "out", BackupOutcome::InTheWay},
        {"a folder in the place of the mail",
         [] {
             ASSERT_EQ(::mkdir("out", 0700), 0);
             ASSERT_EQ(::mkdir("out/MAIL.KOR", 0700), 0);
         },
         "out", BackupOutcome::InTheWay},
        {"no folder at all", [] {}, "", BackupOutcome::InTheWay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::ScopedGameDir dir;
        WriteGame();
        c.make();
        const std::string gangs = ReadFileBytes("KORVASH.DAT");
        const kv::BackupResult r = kv::WriteBackup(c.folder);
        EXPECT_EQ(r.outcome, c.outcome) << r.refusal;
        EXPECT_FALSE(r.refusal.empty());
        EXPECT_EQ(ReadFileBytes("KORVASH.DAT"), gangs);
        // In the cases that use `out`, only one name is blocked. The absence of the settings file
        // shows that a refusal leaves no partial copy of the others.
        EXPECT_FALSE(FileExists("out/CONFIG.KOR"));
        EXPECT_FALSE(FileExists("KORVASH.LCK")) << "refused before any lock was taken";
    }
}

// A settings file alone does not count as a game. The last check makes sure that looking for the
// gang file does not create an empty one.
TEST(Backup, OutsideAGameDirectoryMakesNothing) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    const kv::BackupResult r = kv::WriteBackup("copy");
    EXPECT_EQ(r.outcome, BackupOutcome::NotAGame);
    EXPECT_FALSE(FileExists("copy"));
    EXPECT_FALSE(FileExists("KORVASH.DAT"));
}

// Another node's lock on any of the three shared files, held past the wait:
// the backup gives up and writes nothing.
TEST(Backup, ABusyLockWritesNothing) {
    struct NoLockWait {
        // With no waiting time a held lock gives Busy at once. The destructor puts the default
        // back even when an ASSERT returns early, so later tests in the same process keep the
        // normal wait.
        NoLockWait() { kv::SetLockWaitBound(std::chrono::milliseconds{0}); }
        ~NoLockWait() { kv::SetLockWaitBound(kv::kDefaultLockWait); }
    } noWait;
    for (const std::string_view lock : {kv::kGangLockName, kv::kConfigLockName, kv::kMailLockName}) {
        SCOPED_TRACE(std::string(lock));
        kvtest::ScopedGameDir dir;
        WriteGame();
        const auto held = kv::FileLock::Acquire(lock, kv::LockMode::Exclusive);
        ASSERT_TRUE(held);
        const kv::BackupResult r = kv::WriteBackup("copy");
        EXPECT_EQ(r.outcome, BackupOutcome::Busy);
        // The refusal has to name the lock held in this pass. In the mail pass the gang and
        // settings locks are free, so the two checks below show that neither file is left behind
        // when another lock is busy.
        EXPECT_NE(r.refusal.find(std::string(lock)), std::string::npos) << r.refusal;
        EXPECT_FALSE(FileExists("copy/KORVASH.DAT"));
        EXPECT_FALSE(FileExists("copy/CONFIG.KOR"));
    }
}

}  // namespace
