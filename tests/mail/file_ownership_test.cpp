// What the sysop set on the game's files survives the door: a rewrite goes
// through a symbolic link and keeps the file's permissions and owner, and
// whatever the door creates belongs to the game directory's owner, so a
// sysop's run as root never locks the BBS user out.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/data/config_file.h"
#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/mail/mail.h"
#include "door/play/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/other_user.h"

namespace {

namespace fs = std::filesystem;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

kv::MailRecord Mail(const std::string& to) { return kv::MailRecord{to, "Sender", "Subject", {"hi", "", "", ""}}; }

void WriteMailFile(const std::vector<kv::MailRecord>& all) {
    std::string bytes;
    for (const auto& m : all) {
        const kv::MailBytes b = kv::EncodeMail(m);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    kvtest::WriteFileBytes("MAIL.KOR", bytes);
}

void InstallGame() {
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::WriteGangFile(
        {kvtest::NewGang("Red Dogs", "Ann"), kvtest::NewGang("Blue Cats", "Bob"), kvtest::NewGang("Night Owls", "Cy")});
    WriteMailFile({Mail("Red Dogs"), Mail("Blue Cats"), Mail("RED DOGS")});
    kvtest::WriteFileBytes("KORSCORE.ANS", "old bulletin");
    kvtest::WriteFileBytes("KORSCORE.TXT", "old bulletin");
    kvtest::WriteFileBytes("KORSCORE.HTM", "old bulletin");
}

struct Rewrite {
    const char* file;
    std::function<void(kvtest::TestSession&)> run;
    // The new content, checked on the file the link names.
    std::function<bool(const std::string&)> rewritten;
};

const Rewrite kRewrites[] = {
    {"KORSCORE.ANS", [](kvtest::TestSession& t) { kv::WriteScoreFiles(t.s); },
     [](const std::string& bytes) { return bytes == kv::BuildScoreBulletin(kvtest::ReadGangFile()); }},
    {"KORSCORE.TXT", [](kvtest::TestSession& t) { kv::WriteScoreFiles(t.s); },
     [](const std::string& bytes) {
         return bytes == kv::PlainBulletin(kv::BuildScoreBulletin(kvtest::ReadGangFile()));
     }},
    {"KORSCORE.HTM", [](kvtest::TestSession& t) { kv::WriteScoreFiles(t.s); },
     [](const std::string& bytes) {
         return bytes == kv::BuildScorePage(kvtest::ReadGangFile(), "", kvtest::FakeChannels().now);
     }},
    {"KORVASH.DAT", [](kvtest::TestSession&) { kv::CompactGangFile(2); },
     [](const std::string& bytes) { return bytes.size() == 3 * kv::kGangRecordSize; }},
    {"MAIL.KOR",
     [](kvtest::TestSession& t) {
         t.s.currentGang.gangName = "Red Dogs";
         t.io.remoteIn = "\r\r";
         kv::ReadMail(t.s);
     },
     [](const std::string& bytes) { return bytes.size() == kv::kMailRecordSize; }},
};

TEST(FileRewrites, GoThroughALinkAndKeepModeAndOwner) {
    for (const Rewrite& r : kRewrites) {
        SCOPED_TRACE(r.file);
        kvtest::ScopedGameDir dir;
        InstallGame();
        // The sysop keeps the file elsewhere (a BBS's text folder) and links it.
        fs::create_directory("store");
        const std::string target = "store/" + std::string(r.file);
        fs::rename(r.file, target);
        fs::create_symlink(target, r.file);
        ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
        const bool root = kvtest::RunningAsRoot();
        if (root) {
            ASSERT_EQ(::chown(target.c_str(), kvtest::kNobodyUid, kvtest::kNobodyGid), 0);
        }

        kvtest::TestSession t;
        kv::LoadConfig(t.s);
        r.run(t);

        ASSERT_TRUE(fs::is_symlink(r.file)) << "the link became a plain file";
        EXPECT_EQ(fs::read_symlink(r.file).string(), target);
        EXPECT_TRUE(r.rewritten(kvtest::ReadFileBytes(target)));
        const struct stat st = StatOf(target);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        if (root) {
            EXPECT_EQ(st.st_uid, kvtest::kNobodyUid);
            EXPECT_EQ(st.st_gid, kvtest::kNobodyGid);
        }
        // Nothing was left beside the target or in the game directory.
        EXPECT_EQ(Entries("store").size(), 1u);
        for (const std::string& name : Entries(".")) {
            EXPECT_TRUE(name.find(".new") == std::string::npos && name != "KOR2.DAT" && name != "MAIL.TMP") << name;
        }
    }
}

TEST(FileRewrites, KeepModeWithoutALinkAndForAnAccountThatCantGiveFilesAway) {
    if (!kvtest::RunningAsRoot()) GTEST_SKIP() << "needs root to run as a second account";
    kvtest::ScopedGameDir dir;
    InstallGame();
    // A game directory the BBS account may write, with files a root run made.
    ASSERT_EQ(::chmod(".", 0777), 0);
    for (const char* name : {"CONFIG.KOR", "KORVASH.DAT", "MAIL.KOR", "KORSCORE.ANS", "KORSCORE.TXT", "KORSCORE.HTM"})
        ASSERT_EQ(::chmod(name, 0666), 0);
    const int code = kvtest::RunAsNobody([] {
        kvtest::TestSession t;
        kv::LoadConfig(t.s);
        for (const Rewrite& r : kRewrites) r.run(t);
        return 0;
    });
    ASSERT_EQ(code, 0);
    for (const char* name : {"KORVASH.DAT", "MAIL.KOR", "KORSCORE.ANS", "KORSCORE.TXT", "KORSCORE.HTM"}) {
        SCOPED_TRACE(name);
        const struct stat st = StatOf(name);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(st.st_uid, kvtest::kNobodyUid) << "only root can give a file away";
    }
}

// A BBS whose account is nobody: the game directory and CONFIG.KOR belong
// to it, CONFIG.KOR is group-writable.
void InstallForTheBbsAccount() {
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ann"), kvtest::NewGang("Blue Cats", "Bob")});
    for (const char* name : {".", "CONFIG.KOR", "KORVASH.DAT"})
        ASSERT_EQ(::chown(name, kvtest::kNobodyUid, kvtest::kNobodyGid), 0);
    ASSERT_EQ(::chmod(".", 0770), 0);
    ASSERT_EQ(::chmod("CONFIG.KOR", 0660), 0);
    ASSERT_EQ(::chmod("KORVASH.DAT", 0660), 0);
}

// What a call does to the shared files: every lock, the bulletins, mail.
int PlayersFileWork() {
    kvtest::TestSession t;
    kv::LoadConfig(t.s);
    kv::RemoveLeftoverFiles();
    kv::WriteScoreFiles(t.s);
    kv::PostMail(t.s, Mail("Blue Cats"));
    kv::SaveConfig(t.s);
    kv::CompactGangFile(2);
    return t.io.remoteOut.find(kv::kLockBusyMessage) == std::string::npos ? 0 : 1;
}

TEST(FilesARootRunCreates, BelongToTheGameDirectorysOwnerWithConfigsMode) {
    if (!kvtest::RunningAsRoot()) GTEST_SKIP() << "needs root to run as a second account";
    kvtest::ScopedGameDir dir;
    InstallForTheBbsAccount();
    ASSERT_EQ(PlayersFileWork(), 0);  // the sysop, as root
    for (const std::string& name : Entries(".")) {
        SCOPED_TRACE(name);
        const struct stat st = StatOf(name);
        EXPECT_EQ(st.st_uid, kvtest::kNobodyUid);
        EXPECT_EQ(st.st_gid, kvtest::kNobodyGid);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }
    // The next caller's door runs as the BBS account.
    EXPECT_EQ(kvtest::RunAsNobody(PlayersFileWork), 0);
}

TEST(FilesADoorCreates, TakeConfigsModeInTheGameDirectoryOnly) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ann")});
    ASSERT_EQ(::chmod("CONFIG.KOR", 0660), 0);
    std::filesystem::create_directory("web");
    const mode_t oldMask = ::umask(022);
    kvtest::TestSession t;
    t.s.settings.html = dir.path() + "/web";
    kv::WriteScoreFiles(t.s);
    ::umask(oldMask);
    EXPECT_EQ(StatOf("KORSCORE.HTM").st_mode & 07777, 0660u);
    // A web server reads the published page with the folder's usual mode.
    EXPECT_EQ(StatOf("web/KORSCORE.HTM").st_mode & 07777, 0644u);
}

}  // namespace
