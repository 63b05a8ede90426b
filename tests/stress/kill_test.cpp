// Processes killed with SIGKILL at random moments while a file is being
// rewritten whole: the file must come out parseable and either wholly as
// before or wholly as after, never a mixture or a stub.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/mail/mail.h"
#include "tests/stress/bot.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using Files = std::map<std::string, std::string>;  // name -> bytes

std::set<std::string> DirectoryNames() {
    std::set<std::string> names;
    if (DIR* d = ::opendir(".")) {
        while (dirent* e = ::readdir(d))
            if (std::string n = e->d_name; n != "." && n != "..") names.insert(n);
        ::closedir(d);
    }
    return names;
}

// Puts the directory back to exactly `files` (leftovers of a killed run go).
void Restore(const Files& files) {
    for (const auto& n : DirectoryNames())
        if (!files.count(n)) ::unlink(n.c_str());
    for (const auto& [n, bytes] : files) kvtest::WriteFileBytes(n, bytes);
}

pid_t RunInChild(const std::function<void()>& action) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            action();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    return pid;
}

struct KillStats {
    int old = 0, whole = 0;
};

// Runs `action` once to the end to learn the new contents of `watched` and
// how long it takes, then `rounds` times from `before`, killing it at a
// random moment up to a little past that time.
KillStats KillRepeatedly(const Files& before, const std::vector<std::string>& watched,
                         const std::function<void()>& action, int rounds) {
    Restore(before);
    const double t0 = kvstress::NowSeconds();
    const pid_t first = RunInChild(action);
    int status = 0;
    ::waitpid(first, &status, 0);
    const double took = kvstress::NowSeconds() - t0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the uninterrupted run failed";
    Files after;
    for (const auto& n : watched) after[n] = kvtest::FileExists(n) ? kvtest::ReadFileBytes(n) : "<missing>";

    KillStats stats;
    std::mt19937 rng(static_cast<unsigned>(::getpid()));
    std::uniform_real_distribution<double> when(0, took * 1.2);
    for (int r = 0; r < rounds; ++r) {
        Restore(before);
        const pid_t pid = RunInChild(action);
        const double at = kvstress::NowSeconds() + when(rng);
        while (kvstress::NowSeconds() < at) {
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        bool allOld = true, allNew = true;
        for (const auto& n : watched) {
            const std::string now = kvtest::FileExists(n) ? kvtest::ReadFileBytes(n) : "<missing>";
            const std::string was = before.count(n) ? before.at(n) : "<missing>";
            if (now != was) allOld = false;
            if (now != after.at(n)) allNew = false;
            EXPECT_TRUE(now == was || now == after.at(n))
                << n << " is neither the old nor the new file after a kill (" << now.size() << " bytes; old "
                << was.size() << ", new " << after.at(n).size() << ")";
        }
        stats.old += allOld;
        stats.whole += allNew;
    }
    std::printf("kill: one run %.1f ms; %d kills left the old files, %d the new\n", took * 1000, stats.old, stats.whole);
    return stats;
}

kv::GangRecord Gang(int i) {
    kv::GangRecord g = kvtest::NewGang("Gang " + std::to_string(i), "Leader " + std::to_string(i));
    g.grunts = 10 + i % 977;
    g.score = kv::ComputeScore(g);
    return g;
}

std::string GangBytes(int count, int bump = 0) {
    std::vector<kv::GangRecord> gangs;
    for (int i = 1; i <= count; ++i) {
        kv::GangRecord g = Gang(i);
        g.grunts += bump * (i % 7);
        g.score = kv::ComputeScore(g);
        gangs.push_back(g);
    }
    return kvtest::GangFileBytes(gangs);
}

constexpr int kRounds = 20;

TEST(KillDuringRewrite, CompactionLeavesTheOldOrTheNewGangFile) {
    kvtest::ScopedGameDir game;
    const Files before{{"KORVASH.DAT", GangBytes(2500)}};
    KillRepeatedly(before, {"KORVASH.DAT"}, [] { kv::CompactGangFile(3); }, kRounds);
}

TEST(KillDuringRewrite, MailRewriteLeavesTheOldOrTheNewMailFile) {
    kvtest::ScopedGameDir game;
    std::string mail;
    for (int i = 0; i < 5000; ++i) {
        kv::MailRecord m;
        m.toName = i % 1700 == 0 ? "Target Gang" : "Gang " + std::to_string(i % 97);
        m.fromName = "Gang " + std::to_string(i % 13);
        m.subject = "Message " + std::to_string(i);
        m.textLines[0] = "Line of text " + std::to_string(i);
        const kv::MailBytes b = kv::EncodeMail(m);
        mail.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    const Files before{{"MAIL.KOR", mail}};
    KillRepeatedly(before, {"MAIL.KOR"}, [] {
        kvtest::TestSession t;
        t.s.currentGang = kvtest::NewGang("Target Gang", "Target");
        t.io.remoteIn = std::string(64, '\r');
        kv::ReadMail(t.s);
    }, kRounds);
}

TEST(KillDuringRewrite, BulletinRewriteLeavesTheOldOrTheNewBulletin) {
    kvtest::ScopedGameDir game;
    kvtest::WriteFileBytes("KORVASH.DAT", GangBytes(3000));
    {
        kvtest::TestSession t;
        t.s.config = kvtest::DefaultConfig();
        kv::WriteScoreFiles(t.s);
    }
    const Files before{{"KORVASH.DAT", GangBytes(3000, 3)}, {"KORSCORE.ANS", kvtest::ReadFileBytes("KORSCORE.ANS")}};
    KillRepeatedly(before, {"KORSCORE.ANS"}, [] {
        kvtest::TestSession t;
        t.s.config = kvtest::DefaultConfig();
        kv::WriteScoreFiles(t.s);
    }, kRounds);
}

}  // namespace
