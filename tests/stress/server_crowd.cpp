/*
 * Plays a crowd of rlogin callers against doors that are started one per connection, and gathers
 * the timings, exit codes and memory use. PlayServerCrowd opens the listening sockets, then forks
 * one Activator, which accepts and spawns doors, and one process per caller, in which a Caller
 * drives a Bot over the socket. The processes share no memory: the activator takes one-letter
 * orders on a control pipe and answers with "P" and "D" lines on a report pipe, while each caller
 * leaves a result file. The order matters: the listeners exist before the forks, callers wait at a
 * gate pipe until all are forked, and results are read once the callers are gone.
 */
#include "tests/stress/server_crowd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "door/base/errors.h"
#include "door/data/server_file.h"
#include "door/platform/rlogin_client.h"
#include "tests/stress/bot.h"
#include "tests/stress/crowd.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"

namespace kvstress {
namespace {

// A caller waiting this long for a screen it knows takes the door to be stuck.
constexpr double kStuckSeconds = 5;
// The doors still running this long after the last caller hung up are killed.
constexpr double kDoorExitSeconds = 5;
// Keys one answer may hold; more means the bot's queue never ran dry.
constexpr std::size_t kMaxAnswerKeys = 256;

// Returns at once when `t` is already past, so a late caller starts without further delay.
void SleepUntil(double t) {
    const double d = t - NowSeconds();
    if (d > 0) ::usleep(static_cast<useconds_t>(d * 1e6));
}

// One line from fd within `seconds`, without its newline; empty at a
// time-out or the end.
std::string ReadLine(int fd, double seconds) {
    // Reads a byte at a time so that nothing after the newline is taken from the pipe; the next
    // call finds the next report whole.
    std::string line;
    const double until = NowSeconds() + seconds;
    while (NowSeconds() < until) {
        pollfd p{fd, POLLIN, 0};
        // The short poll lets the deadline be checked again while nothing comes. A closed writer
        // also wakes it, and the read below then ends the loop.
        if (::poll(&p, 1, 50) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

// Carries on after short writes and interrupted calls. Any other failure ends it silently, so the
// reader at the far end has to notice a missing line itself.
void WriteAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// ---- The activator: accept, then a door per connection ----

// The proportional set size and the resident size of a process, in KiB;
// false when it is gone.
bool ReadMemory(pid_t pid, long& pssKb, long& rssKb) {
    // The kernel sums all mappings in this one file, which is cheaper than reading them singly.
    // The colon in "Pss:" keeps its longer-named sibling lines from matching, and atol skips the
    // blanks after it and stops at the unit.
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    bool pss = false;
    bool rss = false;
    while (std::getline(in, line)) {
        if (line.rfind("Pss:", 0) == 0) pss = (pssKb = std::atol(line.c_str() + 4), true);
        if (line.rfind("Rss:", 0) == 0) rss = (rssKb = std::atol(line.c_str() + 4), true);
    }
    return pss && rss;
}

// The environment a service unit gives the door: a path, and the
// sanitizers' settings when the door was built with them.
std::vector<std::string> DoorEnvironment() {
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    return env;
}

// Stands in for a socket-activating service manager, in a process with one thread. live_ holds the
// doors spawned and not yet reaped; Spawn adds to it, Reap takes away, and both the connection
// limit and the end of Run are judged by it.
class Activator {
public:
    Activator(const ServerCrowdPlan& plan, std::vector<int> listeners, int control, int report)
        : plan_(plan), listeners_(std::move(listeners)), control_(control), report_(report) {}

    [[noreturn]] void Run() {
        if (::chdir(plan_.gameDir.c_str()) != 0) ::_exit(120);
        // Opened for appending, since all doors share it as their stderr and each write must land
        // at the end.
        journal_ = ::open((plan_.workDir + "/journal.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // AcceptAll accepts until there is nothing left, which on a blocking listener would hang
        // the loop. The accepted sockets do not inherit this flag on Linux, so the doors still get
        // blocking ones.
        for (const int l : listeners_) ::fcntl(l, F_SETFL, O_NONBLOCK);
        env_ = DoorEnvironment();
        // envp_ points into the strings of env_, so env_ must not change from here on.
        for (std::string& e : env_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
        bool stopping = false;
        double killAt = 0;
        for (;;) {
            Reap();
            if (stopping && (live_.empty() || NowSeconds() > killAt)) break;
            std::vector<pollfd> p{{control_, POLLIN, 0}};
            // poll skips a negative descriptor, so once stopping is set no new caller is taken
            // while the running doors finish.
            for (const int l : listeners_) p.push_back({stopping ? -1 : l, POLLIN, 0});
            // The time-out of 5 ms also bounds how long an ended door waits for Reap, and so how
            // long it still counts against the connection limit.
            if (::poll(p.data(), p.size(), 5) <= 0) continue;
            // Goes by the copies in p because AcceptAll may close the listeners and empty
            // listeners_ midway; accepting on a closed one merely fails.
            for (std::size_t k = 1; k < p.size(); ++k)
                if (p[k].revents & POLLIN) AcceptAll(p[k].fd);
            if (p[0].revents & (POLLIN | POLLHUP)) {
                char c = 'E';
                // A failed read or a closed pipe counts as the order to end, so the activator does
                // not outlive the processes holding the other end.
                if (::read(control_, &c, 1) != 1) c = 'E';
                if (c == 'S') SampleMemory();
                if (c == 'E' && !stopping) {
                    stopping = true;
                    killAt = NowSeconds() + kDoorExitSeconds;
                }
            }
        }
        for (const pid_t pid : live_) ::kill(pid, SIGKILL);
        // Counted before the reaping below empties live_. These doors also show up among the exit
        // codes, as 137.
        killed_ = static_cast<int>(live_.size());
        while (!live_.empty()) Reap(true);
        std::ostringstream out;
        // ReadActivatorReport reads these fields by position, so both must change together. The
        // code:count pairs come last because their number varies: 64 clean exits and 2 killed
        // doors end the line with " 0:64 137:2".
        out << "D " << accepted_ << ' ' << refused_ << ' ' << spawnFailed_ << ' ' << peak_ << ' ' << killed_ << ' '
            << (spawns_ > 0 ? spawnUs_ / spawns_ : 0) << ' ' << spawnMaxUs_ << ' ' << socketFailed_;
        for (const auto& [code, n] : codes_) out << ' ' << code << ':' << n;
        WriteAll(report_, out.str() + "\n");
        ::_exit(0);
    }

private:
    // Takes every connection now waiting on one listener. A refused connection is accepted first
    // and then closed, so its caller sees the line drop before any screen.
    void AcceptAll(int listener) {
        for (;;) {
            const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            ++accepted_;
            // Going over the rate closes every listener for the rest of the run, not just this
            // connection. Later callers are then turned away by the kernel and do not appear in
            // accepted_ or refused_.
            if (TriggerLimitHit()) {
                ++refused_;
                ::close(c);
                for (const int l : listeners_) ::close(l);
                listeners_.clear();
                socketFailed_ = true;
                return;
            }
            // Zero means no limit. With a limit of 2 and two doors in live_, a third caller is
            // closed at once, but the listener stays open for the next.
            if (plan_.maxConnections > 0 && static_cast<int>(live_.size()) >= plan_.maxConnections) {
                ++refused_;
                ::close(c);
                continue;
            }
            // The door has its own copies of the socket after this, so the activator must close
            // its one; otherwise the caller would not see the line end when the door exits.
            Spawn(c);
            ::close(c);
        }
    }

    // Every connection counts, those refused past the limit of calls too.
    bool TriggerLimitHit() {
        if (plan_.triggerLimitBurst <= 0) return false;
        const double now = NowSeconds();
        // A sliding window. With a burst of 3 in 2 seconds, connections at 0, 1, 1.5 and 2.6 pass,
        // because the first has aged out by the fourth; a fourth at 1.9 would make four in the
        // window and hit the limit. The entry just pushed keeps the deque from running empty in
        // the loop below.
        starts_.push_back(now);
        while (starts_.front() < now - plan_.triggerLimitSeconds) starts_.pop_front();
        return static_cast<int>(starts_.size()) > plan_.triggerLimitBurst;
    }

    void Spawn(int connection) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Duplicating clears close-on-exec on the copies, so the connection survives as stdin and
        // stdout, while the activator's listeners, pipes and original socket close in the door.
        posix_spawn_file_actions_adddup2(&fa, connection, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, connection, STDOUT_FILENO);
        if (journal_ >= 0) posix_spawn_file_actions_adddup2(&fa, journal_, STDERR_FILENO);
        char* argv[] = {const_cast<char*>(plan_.doorBinary.c_str()), const_cast<char*>("--rlogin"), nullptr};
        pid_t pid = 0;
        const double t0 = NowSeconds();
        const int rc = posix_spawn(&pid, plan_.doorBinary.c_str(), &fa, nullptr, argv, envp_.data());
        const double us = (NowSeconds() - t0) * 1e6;
        posix_spawn_file_actions_destroy(&fa);
        // A door that did not start enters neither live_ nor the exit codes; its caller finds the
        // connection closed by AcceptAll.
        if (rc != 0) {
            ++spawnFailed_;
            return;
        }
        ++spawns_;
        spawnUs_ += us;
        spawnMaxUs_ = std::max(spawnMaxUs_, us);
        live_.push_back(pid);
        peak_ = std::max(peak_, static_cast<int>(live_.size()));
    }

    // Without `block` it collects every door that has ended and returns. With it, it waits for one
    // door and returns, so that Run can look at live_ again.
    void Reap(bool block = false) {
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, block ? 0 : WNOHANG)) > 0) {
            live_.erase(std::remove(live_.begin(), live_.end(), pid), live_.end());
            // Death by a signal is filed as 128 plus its number, as shells do: SIGKILL, 9, becomes
            // 137.
            ++codes_[WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)];
            if (block) return;
        }
    }

    void SampleMemory() {
        long n = 0, pss = 0, rss = 0, maxPss = 0;
        for (const pid_t pid : live_) {
            long p = 0, r = 0;
            // A door may exit between the last Reap and this read; it is left out of the count as
            // well as the sums, so the means stay right.
            if (!ReadMemory(pid, p, r)) continue;
            ++n;
            pss += p;
            rss += r;
            maxPss = std::max(maxPss, p);
        }
        // Sent even when no door could be read, as "P 0 0 0 0", so the parent does not wait out
        // its time for a line.
        WriteAll(report_, "P " + std::to_string(n) + " " + std::to_string(pss) + " " + std::to_string(maxPss) + " " +
                              std::to_string(rss) + "\n");
    }

    const ServerCrowdPlan& plan_;
    std::vector<int> listeners_;
    int control_;
    int report_;
    int journal_ = -1;
    std::vector<std::string> env_;
    std::vector<char*> envp_;
    std::vector<pid_t> live_;
    std::map<int, int> codes_;
    int accepted_ = 0, refused_ = 0, spawnFailed_ = 0, peak_ = 0, killed_ = 0, spawns_ = 0;
    std::deque<double> starts_;
    bool socketFailed_ = false;
    double spawnUs_ = 0, spawnMaxUs_ = 0;
};

// ---- A caller: an rlogin client driving a scripted bot ----

struct CallerOutcome {
    // Set when the first screen has been answered, not when the TCP connection is made.
    bool connected = false;
    // Covers a failed connect, a refusal line from the door, and a line closed before the first
    // answered screen.
    bool refused = false;
    // The other side hung up after play had begun. A caller that leaves because its time is up
    // sets neither this nor a fault.
    bool dropped = false;
    std::string fault;
    long turns = 0;
    // Counted from just before the connect, so it includes the door's start.
    double firstScreenUs = 0;
    double longestAnswerUs = 0;
    std::vector<float> echoUs;
};

BotPlan CallerPlan(int i, int callers, double deadline) {
    BotPlan plan = CrowdCallerPlan(i, callers, deadline);
    // The bot is probed on copies of itself, which must leave no trace.
    plan.logPath = "/dev/null";
    return plan;
}

// The bot throws the same type for the end of its time and for a screen it has no answer to, so
// only the message tells them apart. Rewording that message in the bot would break the normal
// hang-up.
bool TimeIsUp(const kv::FatalIoError& e) { return std::string(e.what()).find("time is up") != std::string::npos; }

// One call from connect to hang-up; an object serves a single Call. Play feeds what arrives to
// bot_ and asks Answer after each read whether there is something to type. out_ is filled along
// the way and returned however the call ends.
class Caller {
public:
    Caller(int i, const ServerCrowdPlan& plan, double deadline) : i_(i), bot_(CallerPlan(i, plan.callers, deadline)) {}

    CallerOutcome Call(int port) {
        const double t0 = NowSeconds();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            out_.refused = true;
            return out_;
        }
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        using namespace std::string_literals;
        // The rlogin greeting: an empty string, the client's user, the server's user, and
        // terminal/speed, each ended by a NUL. The s literals keep those NULs. The tag in the user
        // name must belong to the BBS whose port is called, and the whole name must match a gang
        // leader written by WriteServerCrowdGame.
        Send("\0crowd\0"s + "[" + ServerCrowdTag(i_) + "]" + CrowdLeader(i_) + "\0ansi/38400\0"s);
        waitingSince_ = t0;
        Play();
        ::close(fd_);
        out_.turns = bot_.turnsPlayed();
        return out_;
    }

private:
    void Send(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            // MSG_NOSIGNAL keeps a door that has hung up from killing this process with SIGPIPE
            // before its result is written. A lost send shows up in Play as a closed line.
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }

    // The server's urgent byte asks for the window size, as rlogind's does.
    void AnswerUrgent() {
        char b = 0;
        // Bit 0x80 is rlogin's request for the window size. The reply is the two 0xff bytes, "ss",
        // then 25 rows, 80 columns and two zero pixel sizes, each as 16 bits in network order. The
        // length is given because the text holds NULs.
        if (::recv(fd_, &b, 1, MSG_OOB) == 1 && (static_cast<unsigned char>(b) & 0x80) != 0)
            Send(std::string("\xff\xff\x73\x73\x00\x19\x00\x50\x00\x00\x00\x00", 12));
    }

    void Play() {
        char buf[65536];
        for (;;) {
            // Checked on every pass, not only when the line is silent, so output that never forms
            // a known screen cannot keep the caller for ever.
            if (NowSeconds() - waitingSince_ > kStuckSeconds) {
                out_.longestAnswerUs = std::max(out_.longestAnswerUs, (NowSeconds() - waitingSince_) * 1e6);
                out_.fault =
                    "no screen it knows for " + std::to_string(static_cast<int>(kStuckSeconds)) + " s: " + Tail(seen_);
                return;
            }
            pollfd p{fd_, POLLIN | POLLPRI, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (p.revents & POLLPRI) AnswerUrgent();
            // Hang-ups and errors must go on to recv as well, since only its result shows that the
            // line has ended.
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                if (out_.connected) out_.dropped = true;
                else out_.refused = true;
                return;
            }
            const double now = NowSeconds();
            std::string_view bytes(buf, static_cast<std::size_t>(n));
            // Only the start of the call passes through the reader. Once it has left More, later
            // reads go straight to the bot.
            if (answer_.state() == kv::RloginAnswerReader::State::More) {
                // The door's first bytes: its NUL, then a first screen or a refusal's line.
                const auto state = answer_.Feed(bytes);
                if (state == kv::RloginAnswerReader::State::More) continue;
                if (state == kv::RloginAnswerReader::State::Refused) {
                    out_.refused = true;
                    out_.fault = "refused: " + answer_.Refusal();
                    return;
                }
                bytes = answer_.Rest();
            }
            // Times the first bytes back after each send, whether or not they complete a screen.
            // Zero means no echo is awaited, so the first screen and later pieces of an answer are
            // not counted. The cap holds the samples to 4 MiB.
            if (sentAt_ > 0) {
                if (out_.echoUs.size() < (1u << 20)) out_.echoUs.push_back(static_cast<float>((now - sentAt_) * 1e6));
                sentAt_ = 0;
            }
            for (const char c : bytes) bot_.WriteRemote(static_cast<std::uint8_t>(c));
            seen_.append(bytes);
            // seen_ serves only the fault text. Cutting to 2048 only once it passes 4096 avoids
            // moving the string on every read.
            if (seen_.size() > 4096) seen_.erase(0, seen_.size() - 2048);
            if (!Answer(now)) return;
        }
    }

    static std::string Tail(const std::string& s) {
        // Turning control bytes into dots also keeps the fault on one line, which the line-by-line
        // result file needs.
        std::string t = s.size() > 200 ? s.substr(s.size() - 200) : s;
        for (char& c : t)
            if (static_cast<unsigned char>(c) < 0x20) c = '.';
        return t;
    }

    // Asks a copy of the bot whether the screen so far is a prompt it
    // knows, and for every key of its answer; the bot itself then gives the
    // same keys, which go out typed ahead. False once the caller hangs up.
    bool Answer(double now) {
        std::string keys;
        {
            // ReadRemote changes the bot's state and may throw, so the question goes to a copy
            // that is dropped at the end of this block.
            Bot probe = bot_;
            try {
                keys.push_back(static_cast<char>(probe.ReadRemote()));
            } catch (const kv::FatalIoError& e) {
                // True means keep listening: the bot stays untouched and waitingSince_ keeps
                // running until the rest of the screen arrives.
                return !TimeIsUp(e);  // else not yet a whole screen
            }
            // The exception is the normal way out: the copy has given all its keys and would need
            // new output to go on.
            try {
                while (keys.size() < kMaxAnswerKeys) keys.push_back(static_cast<char>(probe.ReadRemote()));
            } catch (const kv::FatalIoError&) {
            }
        }
        if (keys.size() >= kMaxAnswerKeys) {
            out_.fault = "an answer of more than " + std::to_string(kMaxAnswerKeys) + " keys";
            return false;
        }
        // `now` was taken when the bytes arrived, so the time spent probing the bot is not charged
        // to the door.
        const double waited = (now - waitingSince_) * 1e6;
        if (!out_.connected) {
            out_.connected = true;
            out_.firstScreenUs = waited;
        } else {
            out_.longestAnswerUs = std::max(out_.longestAnswerUs, waited);
        }
        // Brings the real bot to the state its copy reached. Its time may run out between the two,
        // in which case it hangs up without sending these keys and without a fault.
        try {
            for (const char k : keys)
                if (static_cast<char>(bot_.ReadRemote()) != k) {
                    out_.fault = "the bot answered otherwise than its copy";
                    return false;
                }
        } catch (const kv::FatalIoError& e) {
            if (!TimeIsUp(e)) out_.fault = e.what();
            return false;
        }
        seen_.clear();
        Send(keys);
        // Both clocks restart once the keys are out: sentAt_ runs to the next bytes, waitingSince_
        // to the next screen the bot can answer.
        sentAt_ = waitingSince_ = NowSeconds();
        return true;
    }

    int i_;
    Bot bot_;
    int fd_ = -1;
    kv::RloginAnswerReader answer_;
    double sentAt_ = 0;
    double waitingSince_ = 0;
    std::string seen_;
    CallerOutcome out_;
};

std::string ResultPath(const ServerCrowdPlan& plan, int i) {
    return plan.workDir + "/caller" + std::to_string(i) + ".result";
}

// Written in one go after the call, so a caller killed earlier leaves no result from it. "R" holds
// the counters, with flags as 0 or 1, "E" the echo times, and "F" the fault if there is one;
// ReadOutcome takes the "R" fields in this order.
void WriteOutcome(const std::string& path, const CallerOutcome& o) {
    std::ostringstream s;
    s << "R " << o.connected << ' ' << o.refused << ' ' << o.dropped << ' ' << o.turns << ' ' << o.firstScreenUs << ' '
      << o.longestAnswerUs << '\n';
    s << "E";
    for (const float us : o.echoUs) s << ' ' << us;
    s << '\n';
    if (!o.fault.empty()) s << "F " << o.fault << '\n';
    std::ofstream(path, std::ios::trunc) << s.str();
}

void ReadOutcome(const std::string& path, int i, ServerCrowdResult& r) {
    std::ifstream in(path);
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "R") {
            int connected = 0, refused = 0, dropped = 0;
            long turns = 0;
            double first = 0, longest = 0;
            s >> connected >> refused >> dropped >> turns >> first >> longest;
            any = true;
            r.connected += connected;
            r.refused += refused;
            r.dropped += dropped;
            r.turns += turns;
            // Callers that never got a screen hold a 0 here, which would pull the percentiles
            // down.
            if (connected) r.firstScreenMs.push_back(first / 1000);
            r.longestAnswerMs = std::max(r.longestAnswerMs, longest / 1000);
        } else if (tag == "E") {
            double us = 0;
            while (s >> us) r.echoMs.push_back(us / 1000);
        } else if (tag == "F") {
            // Taken from the raw line, past "F ", because reading words from the stream would lose
            // the spacing.
            r.faults.push_back("caller " + std::to_string(i) + ": " + line.substr(2));
        }
    }
    if (!any) r.faults.push_back("caller " + std::to_string(i) + " left no result");
}

int OpenListener(int& port) {
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket unit's KeepAlive= and NoDelay=, set on the listening
    // socket, which the accepted ones inherit.
    const int on = 1;
    ::setsockopt(l, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(l, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one at bind and getsockname reports it. Several
    // runs can thus share a machine.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, SOMAXCONN) != 0 ||
        ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no loopback listening socket");
    port = ntohs(a.sin_port);
    return l;
}

// Every door and caller is a process; so is the activator. Each caller and
// the activator hold a descriptor or two, the doors a few of their own.
void RaiseOpenFileLimit() {
    rlimit r{};
    // Raising the soft limit up to the hard one needs no privilege, and the processes forked later
    // inherit it. A failure is ignored.
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

void ReadActivatorReport(const std::string& line, ServerCrowdResult& r) {
    std::istringstream s(line);
    std::string tag;
    int accepted = 0, refused = 0, failed = 0, killed = 0;
    // `accepted` is read only to step past its place in the line.
    s >> tag >> accepted >> refused >> failed >> r.peakDoors >> killed >> r.spawnMeanUs >> r.spawnMaxUs >>
        r.socketFailed;
    if (tag != "D") {
        r.faults.push_back("the activator gave no report");
        return;
    }
    r.closedAtLimit = refused;
    if (failed > 0) r.faults.push_back(std::to_string(failed) + " doors could not be started");
    if (killed > 0) r.faults.push_back(std::to_string(killed) + " doors had to be killed after the crowd left");
    std::string pair;
    while (s >> pair) {
        const std::size_t colon = pair.find(':');
        if (colon != std::string::npos)
            r.exitCodes[std::atoi(pair.substr(0, colon).c_str())] += std::atoi(pair.substr(colon + 1).c_str());
    }
}

void ReadMemoryReport(const std::string& line, ServerCrowdResult& r) {
    std::istringstream s(line);
    std::string tag;
    long n = 0, pss = 0, maxPss = 0, rss = 0;
    // With no door measured, the memory fields keep their initial values, which also avoids
    // dividing by zero.
    if (s >> tag >> n >> pss >> maxPss >> rss && tag == "P" && n > 0) {
        r.pssDoors = static_cast<int>(n);
        r.pssMeanKb = static_cast<double>(pss) / static_cast<double>(n);
        r.pssMaxKb = static_cast<double>(maxPss);
        r.rssMeanKb = static_cast<double>(rss) / static_cast<double>(n);
    }
}

// Waits for every caller to hang up, killing the ones still on the line at `until`.
void AwaitCallers(const std::vector<pid_t>& callers, pid_t activator, double until, ServerCrowdResult& r) {
    std::size_t ended = 0;
    while (ended < callers.size()) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        // Waiting for any child can also return the activator, which must not count as a caller
        // that has hung up.
        if (pid > 0 && pid != activator) {
            ++ended;
            continue;
        }
        if (NowSeconds() > until) {
            for (const pid_t c : callers) ::kill(c, SIGKILL);
            // The killed callers are still reaped below, and those without a result file get a
            // further fault from ReadOutcome.
            r.faults.push_back("callers still on the line past their time");
            while (ended < callers.size() && ::waitpid(-1, &status, 0) > 0) ++ended;
            return;
        }
        ::usleep(2000);
    }
}

}  // namespace

// Deals the callers out in turn, counting from 1. Were there 4 BBSes, caller 4 would get B4 and
// caller 5 B1, since (5 - 1) % 4 + 1 is 1. The choice of port in PlayServerCrowd uses the same
// remainder.
std::string ServerCrowdTag(int i) { return "B" + std::to_string((i - 1) % kServerCrowdBbses + 1); }

void WriteServerCrowdGame(int gangs) {
    WriteCrowdGame(gangs);
    // Gang k + 1 gets the tag that caller k + 1 logs in with, so that each caller finds the gang
    // already enrolled under its full name.
    std::vector<kv::GangRecord> all = kvtest::ReadGangFile();
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k].leaderName = "[" + ServerCrowdTag(static_cast<int>(k) + 1) + "]" + all[k].leaderName;
    kvtest::WriteGangFile(all);
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    // Picks the nearest rank without interpolating; the input must be sorted upwards. For four
    // values and p = 0.5 the sum is 1.5 + 0.5 = 2, the third value. The min below guards against a
    // p above 1.
    const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

ServerCrowdResult PlayServerCrowd(const ServerCrowdPlan& plan) {
    RaiseOpenFileLimit();
    std::vector<int> listeners;
    std::vector<int> ports;
    std::string served;
    for (int b = 1; b <= kServerCrowdBbses; ++b) {
        int port = 0;
        listeners.push_back(OpenListener(port));
        ports.push_back(port);
        // One line per BBS, with the port the kernel has just given out; the file has to be in
        // place before the first door starts.
        served += "tag=" + ServerCrowdTag(b) + " name=\"Bench BBS " + std::to_string(b) +
                  "\" port=" + std::to_string(port) + " slots=" + std::to_string(kv::kBbsSlotsMax) + "\n";
    }
    kvtest::WriteFileBytes(plan.gameDir + "/SERVER.KOR", served);
    // control carries orders to the activator and report its answers. gate carries no data:
    // closing it is the starting signal.
    int control[2], report[2], gate[2];
    if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(gate, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes");
    std::fflush(nullptr);
    const pid_t activator = ::fork();
    if (activator == 0) {
        ::close(control[1]);
        ::close(report[0]);
        ::close(gate[0]);
        ::close(gate[1]);
        Activator(plan, listeners, control[0], report[1]).Run();
    }
    // Done before the callers are forked, so the activator alone holds the listeners. When it
    // closes them at the trigger limit, further connects are then really refused.
    for (const int l : listeners) ::close(l);
    ::close(control[0]);
    ::close(report[1]);

    std::vector<pid_t> callers;
    for (int i = 1; i <= plan.callers; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            // Blocks until every copy of the write end is closed, which happens only after the
            // last caller is forked and the parent lets go. Reading 0 bytes is thus the start;
            // anything else is an error.
            if (::read(gate[0], &c, 1) != 0) ::_exit(90);
            const double released = NowSeconds();
            // Spreads the arrivals evenly: a ramp of 2 seconds with 4 callers gives 0, 0.5, 1 and
            // 1.5 seconds. All share the same end, so the earlier ones play longer.
            const double at = released + plan.rampSeconds * (i - 1) / std::max(1, plan.callers);
            SleepUntil(at);
            if (::chdir(plan.gameDir.c_str()) != 0) ::_exit(91);
            Caller caller(i, plan, released + plan.rampSeconds + plan.seconds);
            WriteOutcome(ResultPath(plan, i),
                         caller.Call(ports[static_cast<std::size_t>((i - 1) % kServerCrowdBbses)]));
            ::_exit(0);
        }
        // Stops at the first failure, so the started callers are numbered 1 to callers.size()
        // without a gap, as the reading of the results below relies on.
        if (pid < 0) break;
        callers.push_back(pid);
    }
    ::close(gate[0]);
    const double released = NowSeconds();
    ::close(gate[1]);

    ServerCrowdResult r;
    r.callers = plan.callers;
    if (static_cast<int>(callers.size()) < plan.callers)
        r.faults.push_back("only " + std::to_string(callers.size()) + " callers could be started");
    // The doors' memory half-way through the play.
    SleepUntil(released + plan.rampSeconds + plan.seconds / 2);
    WriteAll(control[1], "S");
    ReadMemoryReport(ReadLine(report[0], 10), r);
    // Beyond the end of play, a caller may need kStuckSeconds to find its door stuck; 5 seconds
    // more are allowed for writing its result.
    AwaitCallers(callers, activator, released + plan.rampSeconds + plan.seconds + kStuckSeconds + 5, r);
    // Taken before the activator is told to end, so the doors' exit time does not lower the rates.
    r.seconds = NowSeconds() - released;
    WriteAll(control[1], "E");
    // Waits longer than the kDoorExitSeconds the activator gives its doors, since the report comes
    // only after the last is reaped.
    ReadActivatorReport(ReadLine(report[0], kDoorExitSeconds + 10), r);
    ::close(control[1]);
    ::close(report[0]);
    ::kill(activator, SIGKILL);
    ::waitpid(activator, nullptr, 0);

    for (int i = 1; i <= static_cast<int>(callers.size()); ++i) ReadOutcome(ResultPath(plan, i), i, r);
    // Percentile expects its input in rising order.
    std::sort(r.firstScreenMs.begin(), r.firstScreenMs.end());
    std::sort(r.echoMs.begin(), r.echoMs.end());
    return r;
}

}  // namespace kvstress
