// korvash_bench: the speed figures quoted in the README. Not a test: it
// prints what this machine does.
//
//   1. a gang file of 32767 gangs: finding the last gang's leader, and
//      rewriting the bulletins from it (KORSCORE.ANS and the web page
//      KORSCORE.HTM each on its own, and all three as after a turn);
//   2. output with both channels live on ptys, one write per byte each;
//   3. a "/STAT" switch run of the real program from start to exit, its
//      wall time and peak resident size.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "door/data/config_record.h"
#include "door/data/gang_file.h"
#include "door/data/gang_record.h"
#include "door/data/score_bulletin.h"
#include "door/platform/files.h"
#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/player.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Silent : kv::Channels {
    void WriteRemote(std::uint8_t) override {}
    std::uint8_t ReadRemote() override { return '\r'; }
    void WriteConsole(std::uint8_t) override {}
    void ClearConsole() override {}
    bool LocalKeyWaiting() override { return false; }
    std::uint8_t ReadLocalKey() override { return '\r'; }
    void WaitLocalKey() override {}
    kv::TimeOfDay Now() override { return {2026, 12, 22, 12, 0, 0, 0}; }
};

void WriteFile(const std::string& name, const std::string& bytes) {
    kv::File f = kv::File::Open(name, kv::File::Mode::TruncateReadWrite);
    f.WriteAt(0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    f.Close();
}

void WriteGame(int gangs) {
    std::string file(kv::kGangRecordSize, '\0');
    file.reserve(kv::kGangRecordSize * static_cast<std::size_t>(gangs + 1));
    for (int i = 1; i <= gangs; ++i) {
        kv::GangRecord g;
        g.gangName = "Gang " + std::to_string(i);
        g.leaderName = "Leader " + std::to_string(i);
        g.gangNumber = static_cast<std::int16_t>(i);
        g.grunts = 10 + i % 500;
        g.score = (i * 7919) % 100000;
        g.turnsLeft = 10;
        g.lastPlayDay = kv::DayStamp({2026, 12, 22, 0, 0, 0, 0});
        g.reserved = "<Reserved>";
        const kv::GangBytes b = kv::EncodeGang(g);
        file.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    WriteFile("KORVASH.DAT", file);

    kv::ConfigRecord c;
    c.turnsPerDay = 10;
    c.foodAvailable = 300000;
    c.protectionTurns = 10;
    c.bankName = "Bank";
    c.foodVendorName = "Vendor";
    const kv::ConfigBytes cb = kv::EncodeConfig(c);
    WriteFile("CONFIG.KOR", std::string(kv::kConfigRecordSize, '\0') + std::string(cb.begin(), cb.end()));

    std::string chain;
    const char* lines[] = {"1",  "Leader 1", "x", "", "30", "M", "0", "x", "80", "25", "10", "0",
                           "0",  "1",        "1", "0", "",  "",  "",  "2400", "1",  "Bench BBS", "Sysop"};
    for (const char* l : lines) chain += std::string(l) + "\r\n";
    WriteFile("CHAIN.TXT", chain);
}

template <class F>
double BestOf(int runs, F f) {
    double best = 1e99;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, Ms(Clock::now() - t0));
    }
    return best;
}

void Scans(int gangs) {
    Silent io;
    kv::Session s(io);
    s.localMode = false;
    s.drop.callerName = "Leader " + std::to_string(gangs);
    s.todayStamp = kv::DayStamp(io.Now());
    s.config.turnsPerDay = 10;
    const double find = BestOf(5, [&] { kv::FindOrEnrolGang(s); });
    if (s.currentGang.gangNumber != gangs) std::printf("  (!) found gang %d\n", s.currentGang.gangNumber);
    const double bulletin = BestOf(5, [&] { kv::WriteScoreFiles(s); });
    std::printf("gang file of %d gangs (%lld bytes)\n", gangs,
                static_cast<long long>(std::filesystem::file_size("KORVASH.DAT")));
    std::printf("  find the last gang's leader   %8.2f ms   (target < 50 ms)\n", find);
    std::printf("  rewrite KORSCORE.ANS          %8.2f ms   (target < 50 ms, %lld bytes)\n", bulletin,
                static_cast<long long>(std::filesystem::file_size("KORSCORE.ANS")));
}

int OpenPtyMaster(std::string& slave) {
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) return -1;
    slave = ::ptsname(m);
    return m;
}

// The caller on a pty (a host running the door on a terminal) or on a
// socket (a host handing over the connection); the console a pty always.
void OutputRate(bool remoteOnSocket, bool consoleToFile = false) {
    std::string remoteSlave, consoleSlave;
    int remoteMaster = -1;
    int remoteFd = -1;
    if (remoteOnSocket) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            remoteMaster = sv[0];
            remoteFd = sv[1];
        }
    } else {
        remoteMaster = OpenPtyMaster(remoteSlave);
        remoteFd = ::open(remoteSlave.c_str(), O_RDWR | O_NOCTTY);
    }
    const int consoleMaster = OpenPtyMaster(consoleSlave);
    if (remoteMaster < 0 || consoleMaster < 0 || remoteFd < 0) {
        std::printf("output rate: no pty available\n");
        return;
    }
    // Drained by separate processes, as a host's reader would be (reader
    // threads inside this process would slow the pty writes many times over).
    auto drain = [](int fd) {
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        char buf[65536];
        for (;;) {
            if (::read(fd, buf, sizeof buf) <= 0) ::_exit(0);
            ::usleep(2000);  // batches, as a client reads
        }
    };
    const pid_t d1 = drain(remoteMaster);
    const pid_t d2 = drain(consoleMaster);
    {
        kv::ChannelSettings cs;
        cs.com = "fd:" + std::to_string(remoteFd);
        cs.console = consoleToFile ? std::string("console.log") : consoleSlave;
        cs.localeUtf8 = true;
        kv::TerminalChannels io(cs);
        io.OpenConsole();
        kv::DropFileInfo d;
        d.comPort = 1;
        io.OpenForCall(d, false);
        kv::Session s(io);
        s.localMode = false;
        s.ansiEnabled = true;
        // A screenful of menu text with colour and box-drawing bytes.
        std::string line = "\x1b[1;36;40m\xba \x1b[1;33;40m1\x1b[1;36;40m] Hire Grunts ..........  $    15 \xba";
        line.resize(78, ' ');
        const long long total = 2 * 1024 * 1024;
        const auto t0 = Clock::now();
        long long sent = 0;
        while (sent < total) {
            kv::SendLine(s, line);
            sent += static_cast<long long>(line.size()) + 2;
        }
        const double secs = Ms(Clock::now() - t0) / 1000.0;
        std::printf("  caller on a %-7s console %-9s %6.0f KB/s (target >= 200 KB/s; %lld KB sent)\n",
                    remoteOnSocket ? "socket," : "pty,", consoleToFile ? "to a file" : "on a pty",
                    static_cast<double>(sent) / 1024.0 / secs, sent / 1024);
        kv::RestoreTerminals();
    }
    ::close(remoteFd);
    ::close(remoteMaster);
    ::close(consoleMaster);
    ::kill(d1, SIGKILL);
    ::kill(d2, SIGKILL);
    ::waitpid(d1, nullptr, 0);
    ::waitpid(d2, nullptr, 0);
}

struct RunResult {
    double ms;
    long maxRssKb;
    int status;
};

RunResult RunSwitch(const char* program, const char* sw) {
    int in[2];
    if (::pipe(in) != 0) return {0, 0, -1};
    // Enough Enters for every pause of the switch.
    const std::string keys(64, '\r');
    [[maybe_unused]] const ssize_t w = ::write(in[1], keys.data(), keys.size());
    ::close(in[1]);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(sw), nullptr};
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawn(&pid, program, &fa, nullptr, argv, environ) != 0) return {0, 0, -1};
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    const double ms = Ms(Clock::now() - t0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    return {ms, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The program's own peak resident size (VmHWM) read just before it exits,
// under ptrace: a spawned child's ru_maxrss would count this process's memory.
long PeakRssKb(const char* program, const char* sw) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        char* argv[] = {const_cast<char*>(program), const_cast<char*>(sw), nullptr};
        ::execv(program, argv);
        ::_exit(127);
    }
    long peak = -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int forward = 0;
        if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
            char line[256];
            while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
                if (std::sscanf(line, "VmHWM: %ld", &peak) == 1) break;
            if (f != nullptr) std::fclose(f);
        } else if (WSTOPSIG(status) != SIGTRAP) {
            forward = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forward)));
    }
    return peak;
}

// The web page beside the ANSI bulletin: each built from the same records,
// then written beside and renamed; and the three bulletins together.
void PageFigures() {
    std::vector<kv::GangRecord> gangs;
    {
        kv::GangFile f = kv::GangFile::OpenOrCreate();
        f.Scan([&](std::int32_t, const kv::GangRecord& g) {
            gangs.push_back(g);
            return true;
        });
        f.Close();
    }
    const kv::TimeOfDay now{2026, 12, 22, 12, 0, 0, 0};
    std::string ansi;
    std::string page;
    const double ansiBuild = BestOf(5, [&] { ansi = kv::BuildScoreBulletin(gangs); });
    const double pageBuild = BestOf(5, [&] { page = kv::BuildScorePage(gangs, "Bench BBS", now); });
    const auto bytes = [](const std::string& t) {
        return std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    };
    const double ansiWrite = BestOf(5, [&] { kv::ReplaceFile("KORSCORE.ANS", bytes(ansi)); });
    const double pageWrite = BestOf(5, [&] { kv::ReplaceFile("KORSCORE.HTM", bytes(page)); });
    Silent io;
    kv::Session s(io);
    s.localMode = false;
    const double all = BestOf(5, [&] { kv::WriteScoreFiles(s); });
    std::printf("score bulletins of %zu gangs, built and written beside, synced, renamed\n", gangs.size());
    std::printf("  KORSCORE.ANS                  %8.2f ms   (%.2f + %.2f ms, %zu bytes)\n", ansiBuild + ansiWrite,
                ansiBuild, ansiWrite, ansi.size());
    std::printf("  KORSCORE.HTM                  %8.2f ms   (%.2f + %.2f ms, %zu bytes)\n", pageBuild + pageWrite,
                pageBuild, pageWrite, page.size());
    std::printf("  all three, as after a turn    %8.2f ms   (target < 100 ms)\n", all);
}

void SwitchRun(const char* label) {
    std::vector<double> times;
    long rss = 0;
    int status = 0;
    for (int i = 0; i < 21; ++i) {
        const RunResult r = RunSwitch(KORVASH_BINARY, "/STAT");
        times.push_back(r.ms);
        rss = std::max(rss, r.maxRssKb);
        status = r.status;
    }
    std::sort(times.begin(), times.end());
    (void)rss;  // a spawned child's ru_maxrss counts this process's memory
    const long peak = PeakRssKb(KORVASH_BINARY, "/STAT");
    std::printf("  /STAT, %-22s %8.2f ms median, %.2f ms best, peak RSS %.2f MiB, exit %d\n", label, times[10],
                times[0], static_cast<double>(peak) / 1024.0, status);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("korvash-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    try {
        WriteGame(32767);
        PageFigures();
        Scans(32767);
        std::printf("output with both channels live, one write per byte on each\n");
        OutputRate(false);
        OutputRate(true);
        OutputRate(true, true);
        std::printf("sysop switch from start to exit (targets < 10 ms, < 4 MiB)\n");
        SwitchRun("32767 gangs:");
        WriteGame(10);
        SwitchRun("10 gangs:");
    } catch (...) {
        std::printf("benchmark failed\n");
        fs::current_path(previous);
        fs::remove_all(dir);
        return 1;
    }
    fs::current_path(previous);
    fs::remove_all(dir);
    return 0;
}
