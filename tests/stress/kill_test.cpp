// Processes killed with SIGKILL at random moments while a file is being
// rewritten whole: the file must come out parseable and either wholly as
// before or wholly as after, never a mixture or a stub. And the same
// rewrites traced with strace: every rename that puts a file in place is
// followed by an fsync of its directory, so a power cut can't undo it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/mail/mail.h"
#include "door/play/shared_files.h"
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

// How long the harness waits for a child to end or stop: far past what a
// run takes even on a machine loaded many times over, and short of the
// test's own time-out, so that a stuck child fails with a message.
constexpr std::chrono::seconds kChildBound{30};

// Waits up to `bound` for child `pid` to end, or with `orStop` also to
// stop: its wait status, or nullopt when it did neither in that time.
std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds bound, bool orStop = false) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG | (orStop ? WUNTRACED : 0));
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Ends child `pid` for good, whatever state it is in (a stopped or traced
// child ends on SIGKILL too).
void KillChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    static_cast<void>(WaitForChild(pid, kChildBound));
}

// The wait status of child `pid` once it ended; a child still running or
// stopped after kChildBound is killed, and the test fails naming `what`.
std::optional<int> EndOf(pid_t pid, const std::string& what) {
    auto status = WaitForChild(pid, kChildBound);
    if (!status) {
        ADD_FAILURE() << what << " (pid " << pid << ") had not ended after " << kChildBound.count() << " s: killed";
        KillChild(pid);
    }
    return status;
}

bool ExitedWell(const std::optional<int>& status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

// -1 (and a failure) when no child could be made.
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
    if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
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
    KillStats stats;
    const pid_t first = RunInChild(action);
    if (first < 0) return stats;
    const auto status = EndOf(first, "the uninterrupted run");
    const double took = kvstress::NowSeconds() - t0;
    EXPECT_TRUE(ExitedWell(status)) << "the uninterrupted run failed";
    Files after;
    for (const auto& n : watched) after[n] = kvtest::FileExists(n) ? kvtest::ReadFileBytes(n) : "<missing>";

    std::mt19937 rng(static_cast<unsigned>(::getpid()));
    std::uniform_real_distribution<double> when(0, took * 1.2);
    for (int r = 0; r < rounds; ++r) {
        Restore(before);
        const pid_t pid = RunInChild(action);
        if (pid < 0) return stats;  // never kill(-1, ...): that is every process there is
        const double at = kvstress::NowSeconds() + when(rng);
        while (kvstress::NowSeconds() < at) {
        }
        ::kill(pid, SIGKILL);
        if (!EndOf(pid, "a killed run")) return stats;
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
    std::printf("kill: one run %.1f ms; %d kills left the old files, %d the new\n", took * 1000, stats.old,
                stats.whole);
    // Shown now, not only when the test ends: output to a pipe is held.
    std::fflush(stdout);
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

// The process that traces `pid`, or 0.
pid_t TracerOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(10)));
    return 0;
}

// Runs `action` in a child traced by strace for renames and syncs; the
// lines of strace's log, or nullopt when strace can't trace here. The
// child stops itself before the action and strace is started only once it
// has: a SIGCONT sent before that stop, or strace seizing the child before
// it, would leave the child stopped for good. `beforeStop` delays that
// stop, as a loaded machine may.
std::optional<std::vector<std::string>> TraceRenamesAndSyncs(
    const std::function<void()>& action, std::chrono::milliseconds beforeStop = std::chrono::milliseconds{0}) {
    const std::string log = std::filesystem::absolute("strace.log").string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
        std::this_thread::sleep_for(beforeStop);
        ::raise(SIGSTOP);
        try {
            action();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return std::nullopt;
    }
    const auto stop = WaitForChild(child, kChildBound, true);
    if (!stop || !WIFSTOPPED(*stop)) {
        ADD_FAILURE() << "the child to trace did not stop itself before its action";
        if (!stop) KillChild(child);
        return std::nullopt;
    }
    const std::string pidText = std::to_string(child);
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        ::execlp("strace", "strace", "-qq", "-y", "-e", "trace=rename,renameat,renameat2,fsync,fdatasync", "-o",
                 log.c_str(), "-p", pidText.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool attached = false;
    bool tracerEnded = tracer < 0;
    if (tracer < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    for (int i = 0; i < 500 && !attached && !tracerEnded; ++i) {
        attached = TracerOf(child) == tracer;
        if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tracerEnded = ::waitpid(tracer, nullptr, WNOHANG) == tracer;
    }
    if (!attached && !tracerEnded) KillChild(tracer);  // before the child goes on, so it can't seize it late
    ::kill(child, SIGCONT);
    const auto status = EndOf(child, "the traced run");
    EXPECT_TRUE(ExitedWell(status)) << "the traced run failed";
    if (!attached) return std::nullopt;
    if (!tracerEnded) static_cast<void>(EndOf(tracer, "strace"));
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(log);
    return lines;
}

// The renames that succeeded, each with the directory its target lies in,
// and whether an fsync of that directory follows it (one sync may follow
// several renames into the same directory).
struct Rename {
    std::string line;
    std::string directory;
    bool synced = false;
};

std::vector<Rename> RenamesOf(const std::vector<std::string>& trace) {
    const std::string cwd = std::filesystem::current_path().string();
    // rename("old", "new") = 0, or renameat2(AT_FDCWD</dir>, "old", AT_FDCWD</dir>, "new", 0) = 0
    const std::regex renameCall(
        R"re(^rename(?:at2?)?\((?:[^,]*, )?"[^"]*", (?:AT_FDCWD<([^>]*)>, )?"([^"]*)".*\)\s+= 0)re");
    const std::regex syncCall(R"re(^f(?:data)?sync\(\d+<([^>]*)>\)\s+= 0)re");
    std::vector<Rename> renames;
    for (const std::string& line : trace) {
        std::smatch m;
        if (std::regex_search(line, m, renameCall)) {
            std::filesystem::path target(m[2].str());
            if (target.is_relative()) target = std::filesystem::path(m[1].matched ? m[1].str() : cwd) / target;
            renames.push_back({line, target.parent_path().string()});
        } else if (std::regex_search(line, m, syncCall)) {
            for (Rename& r : renames) r.synced = r.synced || m[1].str() == r.directory;
        }
    }
    return renames;
}

// Traces `action` and checks that it renamed `expected` files into place,
// each followed by a sync of its directory.
void ExpectEveryRenameSynced(const std::function<void()>& action, std::size_t expected,
                             std::chrono::milliseconds beforeStop = std::chrono::milliseconds{0}) {
    const auto trace = TraceRenamesAndSyncs(action, beforeStop);
    if (!trace) GTEST_SKIP() << "strace can't trace a process here";
    const std::vector<Rename> renames = RenamesOf(*trace);
    EXPECT_EQ(renames.size(), expected);
    for (const Rename& r : renames) EXPECT_TRUE(r.synced) << "no fsync of " << r.directory << " after " << r.line;
}

TEST(KillDuringRewrite, CompactionLeavesTheOldOrTheNewGangFile) {
    kvtest::ScopedGameDir game;
    const Files before{{"KORVASH.DAT", GangBytes(2500)}};
    KillRepeatedly(
        before, {"KORVASH.DAT"}, [] { kv::CompactGangFile(3); }, kRounds);
    Restore(before);
    ExpectEveryRenameSynced([] { kv::CompactGangFile(3); }, 1);
}

// On a loaded machine strace may be up and attached before the child has
// stopped itself: the trace must still be whole and the child go on.
TEST(KillDuringRewrite, TracingWaitsForAChildSlowToStop) {
    kvtest::ScopedGameDir game;
    kvtest::WriteFileBytes("KORVASH.DAT", GangBytes(50));
    ExpectEveryRenameSynced([] { kv::CompactGangFile(3); }, 1, std::chrono::milliseconds{300});
}

// A child that stops and is never continued ends the wait at its bound.
TEST(KillDuringRewrite, WaitingForAStoppedChildEndsAtItsBound) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const auto stopped = WaitForChild(child, kChildBound, true);
    EXPECT_TRUE(stopped && WIFSTOPPED(*stopped));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForChild(child, std::chrono::milliseconds{200}).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{10});
    KillChild(child);
    errno = 0;
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the child was not reaped";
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
    const auto readMail = [] {
        kvtest::TestSession t;
        t.s.currentGang = kvtest::NewGang("Target Gang", "Target");
        t.io.remoteIn = std::string(64, '\r');
        kv::ReadMail(t.s);
    };
    KillRepeatedly(before, {"MAIL.KOR"}, readMail, kRounds);
    Restore(before);
    ExpectEveryRenameSynced(readMail, 1);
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
    const auto writeBulletins = [] {
        kvtest::TestSession t;
        t.s.config = kvtest::DefaultConfig();
        kv::WriteScoreFiles(t.s);
    };
    KillRepeatedly(before, {"KORSCORE.ANS"}, writeBulletins, kRounds);
    Restore(before);
    // KORSCORE.ANS, .TXT and .HTM.
    ExpectEveryRenameSynced(writeBulletins, 3);
}

// On a game server the league's two files are in the bulletins' batch.
TEST(KillDuringRewrite, ServerRewriteLeavesTheOldOrTheNewBulletinsAndLeague) {
    kvtest::ScopedGameDir game;
    const std::string server = "tag=XA name=Xanadu port=5601\ntag=XB name=Bits port=5602\n";
    kvtest::WriteFileBytes("SERVER.KOR", server);
    kvtest::WriteFileBytes("KORVASH.DAT", GangBytes(3000));
    const auto writeBulletins = [] {
        kvtest::TestSession t;
        t.s.config = kvtest::DefaultConfig();
        kv::WriteScoreFiles(t.s);
    };
    writeBulletins();
    const std::vector<std::string> written = {"KORSCORE.ANS", "KORSCORE.TXT", "KORSCORE.HTM", "KORLEAGUE.ANS",
                                              "KORLEAGUE.TXT"};
    Files before{{"SERVER.KOR", server}, {"KORVASH.DAT", GangBytes(3000, 3)}};
    for (const std::string& n : written) before[n] = kvtest::ReadFileBytes(n);
    KillRepeatedly(before, written, writeBulletins, kRounds);
    Restore(before);
    ExpectEveryRenameSynced(writeBulletins, written.size());
}

TEST(KillDuringRewrite, BulletinCopiesToTheSysopsPathsAreSyncedToo) {
    kvtest::ScopedGameDir game;
    kvtest::WriteFileBytes("KORVASH.DAT", GangBytes(20));
    std::filesystem::create_directory("bulletins");
    const std::string copies = std::filesystem::absolute("bulletins").string();
    ExpectEveryRenameSynced(
        [&] {
            kvtest::TestSession t;
            t.s.config = kvtest::DefaultConfig();
            t.s.config.ansiScorePath = copies + "/";
            t.s.config.asciiScorePath = copies + "/PLAIN.TXT";
            kv::WriteScoreFiles(t.s);
        },
        5);
    EXPECT_TRUE(kvtest::FileExists("bulletins/KORSCORE.ANS"));
    EXPECT_TRUE(kvtest::FileExists("bulletins/PLAIN.TXT"));
}

}  // namespace
