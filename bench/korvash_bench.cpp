// korvash_bench: the speed figures quoted in the README. Not a test: it
// prints what this machine does.
//
//   1. a gang file of 32767 gangs: finding the last gang's leader, and
//      rewriting the bulletins from it (KORSCORE.ANS and the web page
//      KORSCORE.HTM each on its own, and all three as after a turn);
//   2. output with both channels live: the caller on a pty or a socket, the
//      console on a pty or a file;
//   3. the scoreboard of that game shown to a caller on a telnet socket,
//      against `cat` sending the same KORSCORE.ANS through the same kind of
//      socket;
//   4. the real program on a telnet socket: write() calls and TCP data
//      segments for the main menu, and the time from a key to its echo;
//   5. a "/STAT" switch run of the real program from start to exit, its
//      wall time and peak resident size;
//   6. many callers on one game of 500 gangs: turns per second with 1, 8
//      and 32 scripted callers (each a door process of its own) and the
//      longest any of them waited for the door to answer a key, and the
//      time from a key to its echo for one more caller on a telnet socket
//      while 32 play;
//   7. the game server: from an rlogin handshake to the first screen,
//      straight and through an SSH port forward;
//   8. the same crowd through the game server: 32 to 500 rlogin callers on
//      loopback, each connection a `korvash --rlogin` process started the
//      way the socket unit (Accept=yes) starts one: turns per second, the
//      time to the first screen, key to echo, memory per call and the
//      longest answer, with the goals beside them.
// `korvash_bench crowd` runs 6's turns per second alone, with the locks
// a turn holds; `korvash_bench server` runs 8 alone.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "door/data/config_file.h"
#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/formats/config_record.h"
#include "door/formats/gang_record.h"
#include "door/platform/files.h"
#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "door/play/gang_screens.h"
#include "door/play/shared_files.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/player.h"
#ifdef KORVASH_BENCH_CROWD
#include <thread>

#include "tests/stress/crowd.h"
#include "tests/stress/server_crowd.h"
#endif

extern char** environ;

namespace kvbench {
void RloginFirstScreen();  // bench/rlogin_first_screen.cpp
}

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
    const char* lines[] = {"1", "Leader 1", "x", "",  "30", "M", "0", "x",    "80", "25",        "10",   "0",
                           "0", "1",        "1", "0", "",   "",  "",  "2400", "1",  "Bench BBS", "Sysop"};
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
    std::printf("  rewrite the three score files %8.2f ms   (target < 100 ms, KORSCORE.ANS %lld bytes)\n", bulletin,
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
        kv::Settings cs;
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
        io.Flush();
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

// Both ends of a TCP connection on loopback, the door's end with
// TCP_NODELAY as the door sets it.
struct TcpPair {
    int door = -1;
    int caller = -1;
    TcpPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        const int on = 1;
        ::setsockopt(door, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~TcpPair() {
        if (door >= 0) ::close(door);
        if (caller >= 0) ::close(caller);
    }
    bool ok() const { return door >= 0 && caller >= 0; }
    void CloseDoor() {
        ::close(door);
        door = -1;
    }
};

// A client in its own process: types `typed`, then reads everything from
// the pair's caller end as fast as it can, and reports on `done` once the
// other end closed.
pid_t StartSink(TcpPair& p, int done, const std::string& typed) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    p.CloseDoor();
    const int fd = p.caller;
    if (!typed.empty()) [[maybe_unused]]
        const ssize_t w = ::write(fd, typed.data(), typed.size());
    static char buf[1 << 16];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    [[maybe_unused]] const ssize_t w = ::write(done, "x", 1);
    ::_exit(0);
}

void AwaitSink(int done, pid_t pid) {
    char b = 0;
    [[maybe_unused]] const ssize_t n = ::read(done, &b, 1);
    ::waitpid(pid, nullptr, 0);
}

// The caller presses Enter at the end, typed ahead.
double ScoreboardMs(const std::string& console) {
    TcpPair p;
    int done[2];
    if (!p.ok() || ::pipe(done) != 0) return -1;
    const pid_t sink = StartSink(p, done[1], "\r");
    double ms = -1;
    {
        kv::Settings cs;
        cs.com = "fd:" + std::to_string(p.door);
        cs.console = console;
        kv::TerminalChannels io(cs);
        io.OpenConsole();
        kv::DropFileInfo d;
        d.comPort = 1;
        io.OpenForCall(d, false);
        kv::Session s(io);
        s.localMode = false;
        s.ansiEnabled = true;
        const auto t0 = Clock::now();
        kv::ShowScoreboard(s);
        io.Flush();
        ::shutdown(p.door, SHUT_WR);
        AwaitSink(done[0], sink);
        ms = Ms(Clock::now() - t0);
    }
    ::close(done[0]);
    ::close(done[1]);
    return ms;
}

double CatMs(const char* file) {
    TcpPair p;
    int done[2];
    if (!p.ok() || ::pipe(done) != 0) return -1;
    const pid_t sink = StartSink(p, done[1], "");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p.door, 1);
    char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(file), nullptr};
    pid_t cat = 0;
    const auto t0 = Clock::now();
    const int rc = posix_spawnp(&cat, "cat", &fa, nullptr, argv, environ);
    p.CloseDoor();
    if (rc == 0) {
        AwaitSink(done[0], sink);
        ::waitpid(cat, nullptr, 0);
    }
    const double ms = Ms(Clock::now() - t0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(done[0]);
    ::close(done[1]);
    return rc == 0 ? ms : -1;
}

void ScoreboardToSocket() {
    const auto size = static_cast<long long>(std::filesystem::file_size("KORSCORE.ANS"));
    // Best of three each, taken in turns, so both see the same machine.
    double door = 1e99, cat = 1e99;
    for (int i = 0; i < 3; ++i) {
        door = std::min(door, ScoreboardMs("none"));
        cat = std::min(cat, CatMs("KORSCORE.ANS"));
    }
    const double fileConsole = ScoreboardMs("console.log");
    std::printf("scoreboard of 32767 gangs (%lld bytes of KORSCORE.ANS) to a caller on a telnet socket\n", size);
    std::printf("  the door, no console            %8.2f ms best of 3\n", door);
    std::printf("  the door, console to a file     %8.2f ms\n", fileConsole);
    std::printf("  cat of the file, same socket    %8.2f ms best of 3\n", cat);
    std::printf("  door / cat                      %8.1f times  (target <= 2)\n", door / cat);
}

// The real program on a telnet socket (descriptor 3, no console), played
// from here. With `trace` its system calls are watched, so that the
// write() calls it makes on the line can be counted.
class SocketCall {
public:
    SocketCall(const std::string& alias, bool trace) : traced_(trace) {
        WriteChain(alias);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pair_.door, 3);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("KORVASH_COM", "fd:3", 1);
            ::setenv("KORVASH_CONSOLE", "none", 1);
            ::unsetenv("KORVASH_DROPFILE");
            ::unsetenv("KORVASH_ENCODING");
            if (trace) ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            char* argv[] = {const_cast<char*>(KORVASH_BINARY), nullptr};
            ::execv(KORVASH_BINARY, argv);
            ::_exit(127);
        }
        if (trace) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_ && WIFSTOPPED(status)) {
                ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
                         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
                ::ptrace(PTRACE_SYSCALL, pid_, nullptr, nullptr);
            }
        }
    }
    ~SocketCall() {
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SocketCall(const SocketCall&) = delete;
    SocketCall& operator=(const SocketCall&) = delete;

    void Send(const std::string& bytes) {
        [[maybe_unused]] const ssize_t n = ::send(pair_.caller, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Reads until the line holds `text` after the last match.
    bool WaitFor(const std::string& text, int ms = 10000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const std::size_t at = wire_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            if (Clock::now() >= until || !ReadSome(traced_ ? 1 : 100)) return false;
        }
    }
    // Whatever comes within ms.
    void Settle(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && ReadSome(1)) {
        }
    }
    void StartCounting() {
        counting_ = true;
        sizes_.clear();
        segs0_ = DataSegments();
        bytes0_ = wire_.size();
    }
    // The length asked of each write() (for writev and sendmsg, the count
    // of pieces).
    const std::vector<long>& WriteSizes() const { return sizes_; }
    long Segments() const { return static_cast<long>(DataSegments() - segs0_); }
    std::size_t Bytes() const { return wire_.size() - bytes0_; }
    int HangUp() {
        ::shutdown(pair_.caller, SHUT_WR);
        for (int i = 0; i < 5000 && !exited_; ++i) ReadSome(1);
        return exitCode_;
    }

private:
    static void WriteChain(const std::string& alias) {
        std::string chain;
        const char* lines[] = {"1", "",  "x", "",  "30", "M", "0", "x",     "80", "25",        "10",   "0",
                               "0", "1", "1", "0", "",   "",  "",  "38400", "1",  "Bench BBS", "Sysop"};
        lines[1] = alias.c_str();
        for (const char* l : lines) chain += std::string(l) + "\r\n";
        WriteFile("CHAIN.TXT", chain);
    }
    std::uint32_t DataSegments() const {
        tcp_info info{};
        socklen_t len = sizeof info;
        if (::getsockopt(pair_.door, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
        return info.tcpi_data_segs_out;
    }
    // Lets the traced program run on to its next system call.
    void Service() {
        int status = 0;
        pid_t w;
        while (!exited_ && (w = ::waitpid(pid_, &status, traced_ ? WNOHANG | __WALL : WNOHANG)) == pid_) {
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                exited_ = true;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return;
            }
            int forward = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
                    info.op == PTRACE_SYSCALL_INFO_ENTRY && counting_ && info.entry.args[0] == 3 &&
                    (info.entry.nr == SYS_write || info.entry.nr == SYS_writev || info.entry.nr == SYS_sendto ||
                     info.entry.nr == SYS_sendmsg))
                    sizes_.push_back(static_cast<long>(info.entry.args[2]));
            } else if (WSTOPSIG(status) != SIGTRAP) {
                forward = WSTOPSIG(status);
            }
            ::ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(forward)));
        }
    }
    bool ReadSome(int pollMs) {
        Service();
        pollfd p{pair_.caller, POLLIN, 0};
        if (::poll(&p, 1, pollMs) <= 0) return !exited_;
        char buf[65536];
        const ssize_t n = ::read(pair_.caller, buf, sizeof buf);
        if (n <= 0) {
            Service();
            return false;
        }
        wire_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    TcpPair pair_;
    bool traced_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::string wire_;
    std::size_t mark_ = 0;
    bool counting_ = false;
    std::vector<long> sizes_;
    std::uint32_t segs0_ = 0;
    std::size_t bytes0_ = 0;
};

// From the answer to the title-screen question to the menu's prompt.
void MainMenuOnSocket() {
    SocketCall call("Leader 1", true);
    if (!call.WaitFor("View the ANSI Screen? ")) {
        std::printf("main menu: the door never asked about the title screen\n");
        return;
    }
    call.Settle(300);
    call.StartCounting();
    call.Send("n");
    if (!call.WaitFor("-* \x1b[1;36;40m")) {
        std::printf("main menu: the menu never came\n");
        return;
    }
    call.Settle(500);
    // The key's echo goes out on its own before the door looks for the next
    // key; what follows is the main menu: its "Appending Score Files" line
    // before the bulletin's file work, then the menu screen.
    const std::vector<long>& sizes = call.WriteSizes();
    const bool echoFirst = !sizes.empty() && sizes[0] == 1;
    std::string list;
    for (std::size_t i = echoFirst ? 1 : 0; i < sizes.size(); ++i)
        list += (list.empty() ? "" : " + ") + std::to_string(sizes[i]);
    const long menuWrites = static_cast<long>(sizes.size()) - (echoFirst ? 1 : 0);
    std::printf("main menu on a telnet socket, after the answer n to the title question (%zu bytes with its echo)\n",
                call.Bytes());
    std::printf("  write() calls on the line   %6ld   (target <= 2; %s bytes), and %d for the echo of n\n", menuWrites,
                list.c_str(), echoFirst ? 1 : 0);
    std::printf("  TCP data segments           %6ld   (target <= 2), and %d for the echo (tcpi_data_segs_out)\n",
                call.Segments() - (echoFirst ? 1 : 0), echoFirst ? 1 : 0);
    call.Send("0");
    call.HangUp();
}

// A new caller at the gang-name prompt types a letter and rubs it out, over
// and over: each key's time in microseconds from send() to its whole echo
// arriving, or why there are none.
struct EchoTimes {
    std::vector<double> us;
    const char* fault = nullptr;
};

EchoTimes TypeAtNamePrompt() {
    EchoTimes r;
    SocketCall call("New Caller", false);
    if (!call.WaitFor("guts for this kid? ")) {
        r.fault = "no enrolment question";
        return r;
    }
    call.Send("y");
    if (!call.WaitFor("Punk? \"") || !call.WaitFor("\x1b[1;33;40m")) {
        r.fault = "no name prompt";
        return r;
    }
    call.Settle(200);
    for (int i = 0; i < 400; ++i) {
        const bool letter = i % 2 == 0;
        const auto t0 = Clock::now();
        call.Send(letter ? "a" : "\b");
        if (!call.WaitFor(letter ? "a" : "\b \b", 2000)) break;
        r.us.push_back(Ms(Clock::now() - t0) * 1000.0);
    }
    call.HangUp();
    if (r.us.empty()) r.fault = "no echo";
    return r;
}

void KeyToEcho() {
    EchoTimes e = TypeAtNamePrompt();
    if (e.fault != nullptr) {
        std::printf("key to echo: %s\n", e.fault);
        return;
    }
    std::vector<double>& times = e.us;
    std::sort(times.begin(), times.end());
    std::printf("key to echo at a prompt on a telnet socket: %.0f us median, %.0f us 90th percentile (%zu keys)\n",
                times[times.size() / 2], times[times.size() * 9 / 10], times.size());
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

#ifdef KORVASH_BENCH_CROWD
// How long each crowd plays: KORVASH_BENCH_CROWD_SECONDS, else 10 s.
double CrowdSeconds() {
    const char* v = std::getenv("KORVASH_BENCH_CROWD_SECONDS");
    const double s = v != nullptr ? std::atof(v) : 0;
    return s > 0 ? s : 10;
}

void CrowdScaling(const std::string& dir) {
    const double seconds = CrowdSeconds();
    std::printf("callers playing one game of 500 gangs, %.0f s each, %u cores\n", seconds,
                std::thread::hardware_concurrency());
    double one = 0;
    for (const int callers : {1, 8, 32}) {
        const kvstress::CrowdResult r = kvstress::PlayCrowd(callers, seconds, dir);
        if (callers == 1) one = r.TurnsPerSecond();
        std::printf("  %2d callers   %7.0f turns/s   %5.1f times one caller   longest answer to a key %7.1f ms%s\n",
                    callers, r.TurnsPerSecond(), one > 0 ? r.TurnsPerSecond() / one : 0, r.longestAnswer * 1000,
                    r.faults.empty() ? "" : "   (!) a caller got stuck");
    }
    std::printf("  (targets: 32 callers >= 14 times one on 15 or more cores, cores / 2 on fewer; no answer > 1 s)\n");
}

// One more caller, the real program on a telnet socket at the gang-name
// prompt, types and rubs out while 32 scripted callers play.
void KeyToEchoWhileOthersPlay(const std::string& dir) {
    kvstress::Crowd crowd = kvstress::StartCrowd(32, CrowdSeconds(), dir);
    std::vector<double> times = TypeAtNamePrompt().us;
    const kvstress::CrowdResult r = kvstress::AwaitCrowd(crowd);
    if (times.empty()) {
        std::printf("key to echo while 32 play: no echo\n");
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "key to echo at a prompt on a telnet socket while 32 callers play (%.0f turns/s): %.0f us median, %.0f us 99th "
        "percentile, %.0f us longest (%zu keys; target p99 < 1 ms)\n",
        r.TurnsPerSecond(), times[times.size() / 2], times[times.size() * 99 / 100], times.back(), times.size());
}

template <class F>
double MedianOf(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        t.push_back(Ms(Clock::now() - t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// What each exclusive lock of a turn is held for, on the 500-gang game with
// no other caller: the gang save and the configuration save each whole
// (lock to release), and the bulletin rewrite's parts: the gangs' bytes
// read under the gang file's shared lock, the text built with no lock held,
// and the three files written under the rewrite's own lock.
void LockHolds() {
    std::optional<kv::GangRecord> base;
    kv::GangRecord ours;
    {
        kv::GangFile f = kv::GangFile::OpenOrCreate();
        if (!f.Read(250, ours)) throw std::runtime_error("no gang in slot 250");
        f.Close();
    }
    base = ours;
    const double gangSave = MedianOf(201, [&] {
        ours.cash += 1;
        if (kv::SaveOwnGang({ours, base}, true) != kv::FileOutcome::Ok) throw std::runtime_error("gang not saved");
    });
    // The same commit by hand, timed from taking the gang lock to letting
    // it go; the files' sync after it is not in the figure.
    std::vector<double> held;
    for (int i = 0; i < 201; ++i) {
        kv::JournalSync sync;
        const auto t0 = Clock::now();
        {
            auto lock = kv::LockGangFileForChange();
            auto f = kv::GangFile::TryOpenExisting();
            ours.cash += 1;
            f->Write(250, ours);
            sync = f->Close();
        }
        held.push_back(Ms(Clock::now() - t0));
        sync.Finish();
    }
    std::sort(held.begin(), held.end());
    const double gangLockHeld = held[held.size() / 2];
    kv::LoadedConfig loaded = kv::ReadConfigFile();
    std::optional<kv::ConfigRecord> configBase = loaded.config;
    const double configSave = MedianOf(201, [&] {
        loaded.config.foodAvailable -= 1;
        if (kv::StoreConfigFood(loaded.config, configBase) != kv::FileOutcome::Ok)
            throw std::runtime_error("configuration not saved");
    });
    std::vector<kv::GangRecord> gangs;
    std::string ansi, page;
    const kv::TimeOfDay now{2026, 12, 22, 12, 0, 0, 0};
    std::optional<kv::GangSnapshot> snapshot;
    const double scan = MedianOf(51, [&] {
        const auto lock = kv::LockGangFileShared();
        kv::GangFile f = kv::GangFile::OpenOrCreate();
        snapshot = f.Snapshot();
        f.Close();
    });
    snapshot->Scan([&](std::int32_t, const kv::GangRecord& g) { gangs.push_back(g); });
    const double build = MedianOf(51, [&] {
        ansi = kv::BuildScoreBulletin(gangs);
        page = kv::BuildScorePage(gangs, "Bench BBS", now);
    });
    const std::string plain = kv::PlainBulletin(ansi);
    const auto bytes = [](const std::string& t) {
        return std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    };
    const double write = MedianOf(51, [&] {
        const kv::Replacement files[] = {{"KORSCORE.ANS", bytes(ansi)},
                                         {"KORSCORE.TXT", bytes(plain)},
                                         {"KORSCORE.HTM", bytes(page)}};
        kv::ReplaceFiles(files);
    });
    std::printf("locks held in a turn, 500 gangs, no other caller (medians)\n");
    std::printf("  gang save, whole (the files synced after)   %7.3f ms\n", gangSave);
    std::printf("  of that, exclusive KORVASH.LCK held         %7.3f ms\n", gangLockHeld);
    std::printf("  food stock save (exclusive CONFIG.LCK)      %7.3f ms\n", configSave);
    std::printf("  bulletin read (shared KORVASH.LCK)          %7.3f ms\n", scan);
    std::printf("  bulletin text and page built (no lock)      %7.3f ms\n", build);
    std::printf("  bulletin files written (the rewrite's lock) %7.3f ms\n", write);
}

// The package's socket unit's limits on calls, systemd's defaults for
// Accept=yes where it sets none.
struct SocketLimits {
    int maxConnections = 64;
    int perSource = 0;
    int burst = 200;
    double interval = 2;
};

SocketLimits ReadSocketLimits() {
    SocketLimits l;
    std::ifstream in(KORVASH_SOCKET_UNIT);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "MaxConnections") l.maxConnections = std::atoi(value.c_str());
        if (key == "MaxConnectionsPerSource") l.perSource = std::atoi(value.c_str());
        if (key == "TriggerLimitBurst") l.burst = std::atoi(value.c_str());
        if (key == "TriggerLimitIntervalSec")
            l.interval = std::atof(value.c_str()) / (value.find("ms") != std::string::npos ? 1000 : 1);
    }
    return l;
}

// The largest crowd once more, under the unit's limits as systemd applies
// them: every tunnelled call comes from 127.0.0.1, so the lower of the two
// limits on calls holds.
void CrowdUnderTheUnit(const std::filesystem::path& game, const std::filesystem::path& calls, double ramp) {
    const SocketLimits l = ReadSocketLimits();
    kvstress::ServerCrowdPlan plan;
    plan.callers = 500;
    plan.seconds = 2;
    plan.rampSeconds = ramp;
    plan.gameDir = game.string();
    plan.workDir = calls.string();
    plan.doorBinary = KORVASH_BINARY;
    plan.maxConnections = l.perSource > 0 ? std::min(l.maxConnections, l.perSource) : l.maxConnections;
    plan.triggerLimitBurst = l.burst;
    plan.triggerLimitSeconds = l.interval;
    const kvstress::ServerCrowdResult r = kvstress::PlayServerCrowd(plan);
    std::printf(
        "  500 callers under korvash-server.socket's limits (MaxConnections=%d, MaxConnectionsPerSource=%d, "
        "TriggerLimitBurst=%d in %.1f s): %d shown the game, %d refused%s (goal: none refused)\n",
        l.maxConnections, l.perSource, l.burst, l.interval, r.connected, r.refused,
        r.socketFailed ? "; the trigger limit failed the socket, which takes no calls until restarted" : "");
}

// The crowds through the server, side by side with the goals for 500
// callers on 15 cores; the connections come in spread over a ramp
// (KORVASH_BENCH_CROWD_RAMP seconds, else 1 s). The game directory holds
// what a server's does and no more (the door scans it for each file it
// opens); the callers' results go beside it.
void ServerCrowds(const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    const fs::path game = base / "server-game";
    const fs::path calls = base / "server-calls";
    fs::create_directories(game);
    fs::create_directories(calls);
    const fs::path previous = fs::current_path();
    fs::current_path(game);
    kvstress::WriteServerCrowdGame(500);
    fs::current_path(previous);
    const double seconds = CrowdSeconds();
    const char* rampText = std::getenv("KORVASH_BENCH_CROWD_RAMP");
    const double ramp = rampText != nullptr ? std::max(0.0, std::atof(rampText)) : 1.0;
    double load = 0;
    if (::getloadavg(&load, 1) != 1) load = 0;
    std::printf(
        "callers through the game server: rlogin on loopback, a korvash --rlogin process per connection, "
        "connecting over %.1f s, then %.0f s of play; %u cores, load %.1f before\n",
        ramp, seconds, std::thread::hardware_concurrency(), load);
    // KORVASH_BENCH_SERVER_CALLERS: other crowd sizes, as "32,100".
    std::vector<int> crowds{32, 100, 250, 500};
    if (const char* list = std::getenv("KORVASH_BENCH_SERVER_CALLERS")) {
        crowds.clear();
        for (const char* p = list; *p != '\0';) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p) break;
            if (n > 0 && n <= 2000) crowds.push_back(static_cast<int>(n));
            p = *end == ',' ? end + 1 : end;
        }
    }
    std::vector<kvstress::ServerCrowdResult> rs;
    for (const int callers : crowds) {
        kvstress::ServerCrowdPlan plan;
        plan.callers = callers;
        plan.seconds = seconds;
        plan.rampSeconds = ramp;
        plan.gameDir = game.string();
        plan.workDir = calls.string();
        plan.doorBinary = KORVASH_BINARY;
        rs.push_back(kvstress::PlayServerCrowd(plan));
    }
    using R = kvstress::ServerCrowdResult;
    const auto row = [&](const char* label, const char* goal, const std::function<std::string(const R&)>& cell) {
        std::printf("  %-34s", label);
        for (const R& r : rs) std::printf(" %17s", cell(r).c_str());
        std::printf("   %s\n", goal);
    };
    const auto num = [](const char* format, double a, double b = -1) {
        char text[64];
        std::snprintf(text, sizeof text, format, a, b);
        return std::string(text);
    };
    std::printf("  %-34s", "callers");
    for (const R& r : rs) std::printf(" %17d", r.callers);
    std::printf("   goal at 500 callers, 15 cores\n");
    row("turns per second", ">= the figure at 32", [&](const R& r) { return num("%.0f", r.TurnsPerSecond()); });
    row("connected / refused / dropped", "all / 0 / 0", [&](const R& r) {
        return std::to_string(r.connected) + " / " + std::to_string(r.refused) + " / " + std::to_string(r.dropped);
    });
    row("connect to first screen p50 / p99", "p99 < 50 ms", [&](const R& r) {
        return num("%.1f / %.1f ms", kvstress::Percentile(r.firstScreenMs, 0.5),
                   kvstress::Percentile(r.firstScreenMs, 0.99));
    });
    row("key to echo p50 / p99", "p99 < 5 ms", [&](const R& r) {
        return num("%.2f / %.2f ms", kvstress::Percentile(r.echoMs, 0.5), kvstress::Percentile(r.echoMs, 0.99));
    });
    row("longest wait for an answer", "< 1000 ms", [&](const R& r) { return num("%.0f ms", r.longestAnswerMs); });
    row("memory per call, PSS (RSS)", "< 1024 KiB PSS",
        [&](const R& r) { return num("%.0f (%.0f) KiB", r.pssMeanKb, r.rssMeanKb); });
    row("largest PSS of one call", "", [&](const R& r) { return num("%.0f KiB", r.pssMaxKb); });
    row("doors at once, most", "", [&](const R& r) { return std::to_string(r.peakDoors); });
    row("posix_spawn of a door, mean / most", "",
        [&](const R& r) { return num("%.0f / %.0f us", r.spawnMeanUs, r.spawnMaxUs); });
    row("keys timed", "", [&](const R& r) { return std::to_string(r.echoMs.size()); });
    CrowdUnderTheUnit(game, calls, ramp);
    for (const R& r : rs) {
        std::string codes;
        for (const auto& [code, n] : r.exitCodes) codes += " " + std::to_string(code) + " x" + std::to_string(n);
        std::printf("  %d callers: door exit codes%s\n", r.callers, codes.c_str());
        for (std::size_t i = 0; i < r.faults.size() && i < 5; ++i) std::printf("  (!) %s\n", r.faults[i].c_str());
    }
}

// Each in a game directory of its own.
void Crowds() {
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path dir = previous / "crowd";
    fs::create_directories(dir);
    fs::current_path(dir);
    kvstress::WriteCrowdGame(500);
    LockHolds();
    CrowdScaling(dir.string());
    KeyToEchoWhileOthersPlay(dir.string());
    fs::current_path(previous);
    ServerCrowds(previous);
}

#endif

// A turn's saves as the turn loop makes them (the score and the gang, the
// food stock with them, then the configuration), each change committed
// through the journal and synced.
void TurnSave() {
    Silent io;
    kv::Session s(io);
    s.drop.callerName = "Leader 1";
    s.todayStamp = kv::DayStamp(io.Now());
    kv::LoadConfig(s);
    kv::FindOrEnrolGang(s);
    std::vector<double> times;
    for (int i = 0; i < 51; ++i) {
        s.currentGang.food += 5;
        s.currentGang.cash -= 5;
        s.config.foodAvailable -= 5;
        const auto t0 = Clock::now();
        kv::RescoreAndSave(s);
        kv::SaveGang(s);
        kv::SaveConfig(s);
        times.push_back(Ms(Clock::now() - t0));
    }
    std::sort(times.begin(), times.end());
    std::printf("a turn's saves, 10 gangs: %.2f ms median, %.2f ms 90th percentile\n", times[25], times[45]);
}

}  // namespace

int main(int argc, char** argv) {
    [[maybe_unused]] const bool serverOnly = argc > 1 && std::string(argv[1]) == "server";
    [[maybe_unused]] const bool crowdOnly = argc > 1 && std::string(argv[1]) == "crowd";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("korvash-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    try {
#ifdef KORVASH_BENCH_CROWD
        // korvash_bench server: the server's crowds alone.
        if (serverOnly) {
            ServerCrowds(dir);
            fs::current_path(previous);
            fs::remove_all(dir);
            return 0;
        }
        // korvash_bench crowd: the scaling of one game with its callers alone.
        if (crowdOnly) {
            kvstress::WriteCrowdGame(500);
            LockHolds();
            CrowdScaling(dir.string());
            fs::current_path(previous);
            fs::remove_all(dir);
            return 0;
        }
#endif
        WriteGame(32767);
        PageFigures();
        Scans(32767);
        std::printf("output with both channels live, in bursts\n");
        OutputRate(false);
        OutputRate(true);
        OutputRate(true, true);
        ScoreboardToSocket();
        std::printf("sysop switch from start to exit (targets < 10 ms, < 4 MiB)\n");
        SwitchRun("32767 gangs:");
        WriteGame(10);
        SwitchRun("10 gangs:");
        TurnSave();
        MainMenuOnSocket();
        KeyToEcho();
        kvbench::RloginFirstScreen();
#ifdef KORVASH_BENCH_CROWD
        Crowds();
#endif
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
