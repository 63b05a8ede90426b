// korvash --backup when the disk fails it: a write that fails, a backup
// killed in the middle, a game file that can't be read. The folder keeps
// what it held, each file whole, and the failure is one line.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "door/formats/mail_record.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/run_program.h"

namespace {

using kvtest::ReadFileBytes;
using kvtest::WriteFileBytes;

std::string Mail(int messages) { return std::string(static_cast<std::size_t>(messages) * kv::kMailRecordSize, 'm'); }

void WriteGame(int gangs, int messages) {
    std::vector<kv::GangRecord> all;
    for (int i = 1; i <= gangs; ++i)
        all.push_back(kvtest::NewGang("Gang " + std::to_string(i), "Boss " + std::to_string(i)));
    kvtest::WriteGangFile(all);
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    WriteFileBytes("MAIL.KOR", Mail(messages));
    WriteFileBytes("SERVER.KOR", "tag=XA name=\"Xanadu BBS\" port=5601\n");
    kvtest::InstallDisplayFiles();
}

// Every file in a folder, by name.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return files;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") files[name] = ReadFileBytes(dir + "/" + name);
    }
    ::closedir(d);
    return files;
}

kvtest::Ran Backup(const std::string& dir, std::vector<std::string> env = {}, long sizeLimit = 0,
                   bool limitKills = false) {
    kvtest::RunOptions o;
    o.args = {"--backup", dir};
    o.env = std::move(env);
    o.fileSizeLimit = sizeLimit;
    o.fileSizeKills = limitKills;
    return kvtest::RunToEnd(o);
}

std::vector<std::string> WithShim(const std::string& fault) {
    // A sanitized door checks that its runtime is loaded first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + KVFAULT_SHIM, fault,
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

struct Fault {
    const char* what;
    std::vector<std::string> env;
    long sizeLimit;  // KORVASH.DOC (12894 bytes) is past it, every shared file within
    bool limitKills;
    int code;
    std::string errStart;  // the one line on stderr starts so (nothing when killed)
};

std::vector<Fault> Faults() {
    return {
        {"a write past the disk's room fails", {}, 5000, false, 74, "korvash: backup failed: write copy/KORVASH.DOC."},
        {"the backup is killed in the middle of a write", {}, 5000, true, 128 + SIGXFSZ, ""},
        {"the mail can't be read", WithShim("KVFAULT_OPEN=MAIL.KOR:1:5"), 0, false, 74,
         "korvash: backup failed: open MAIL.KOR: Input/output error"},
    };
}

// Over an earlier copy: that copy stays as it was, file for file, and
// nothing that looks like a file of the copy is added (a killed backup may
// leave its temporaries, which are named as such).
TEST(BackupFaults, LeaveAnEarlierCopyAsItWas) {
    for (const Fault& f : Faults()) {
        SCOPED_TRACE(f.what);
        kvtest::ScopedGameDir dir;
        WriteGame(2, 3);
        ASSERT_EQ(Backup("copy").code, 0);
        const std::map<std::string, std::string> earlier = FilesIn("copy");
        ASSERT_EQ(earlier.size(), 11U);
        WriteGame(9, 5);
        const kvtest::Ran r = Backup("copy", f.env, f.sizeLimit, f.limitKills);
        EXPECT_EQ(r.code, f.code) << r.err;
        EXPECT_EQ(r.out, "");
        if (!f.errStart.empty()) {
            EXPECT_EQ(r.err.rfind(f.errStart, 0), 0U) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
        for (const auto& [name, bytes] : FilesIn("copy")) {
            const auto was = earlier.find(name);
            if (was == earlier.end()) {
                EXPECT_TRUE(f.limitKills && name.ends_with(".new")) << name;
                continue;
            }
            EXPECT_TRUE(bytes == was->second) << name << " changed";
        }
        if (!f.limitKills) {
            EXPECT_EQ(FilesIn("copy").size(), earlier.size());
        }
    }
}

// Into a new folder: it holds no file with a game file's name afterwards.
TEST(BackupFaults, LeaveANewFolderWithoutAFileOfTheCopy) {
    for (const Fault& f : Faults()) {
        SCOPED_TRACE(f.what);
        kvtest::ScopedGameDir dir;
        WriteGame(9, 5);
        const kvtest::Ran r = Backup("copy", f.env, f.sizeLimit, f.limitKills);
        EXPECT_EQ(r.code, f.code) << r.err;
        for (const auto& [name, bytes] : FilesIn("copy")) EXPECT_TRUE(f.limitKills && name.ends_with(".new")) << name;
        if (!f.limitKills) {
            EXPECT_TRUE(FilesIn("copy").empty());
        }
    }
}

}  // namespace
