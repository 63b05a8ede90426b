// Output in bursts: a screen reaches each device in a few write() calls, and
// is on the line whenever the door stops to wait or to work.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "door/base/errors.h"
#include "door/data/game_locks.h"
#include "door/platform/locks.h"
#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kTitleQuestion = "View the ANSI Screen? ";
const std::string kMenuPrompt = "-* \x1b[1;36;40m";

// A game whose caller (a remote call with ANSI) already leads a gang, so
// the door goes straight to the title-screen question. No score paths, so
// the bulletins stay in the game directory and the console shows only the
// caller's screen.
struct Game {
    kvtest::ScopedGameDir dir;
    Game() {
        kv::ConfigRecord config = kvtest::DefaultConfig();
        config.ansiScorePath.clear();
        config.asciiScorePath.clear();
        kvtest::WriteConfigFile(config);
        kvtest::InstallDisplayFiles();
        kvtest::WriteChainFile(kvtest::ChainValues{});
        kvtest::WriteGangFile({kvtest::NewGang("Burst Crew", "Test Caller")});
    }
};

// One end of the caller's line or the console, as the test reads it. On a
// SOCK_SEQPACKET socket every read is one write() of the door.
class Wire {
public:
    explicit Wire(int fd) : fd_(fd) {}
    ~Wire() { Close(); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    bool WaitFor(const std::string& text, int ms = 5000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const std::size_t at = all_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            if (Clock::now() >= until || !ReadSome(20)) return false;
        }
    }
    // Whatever arrives within ms, or until the other end is gone.
    void Settle(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && ReadSome(10)) {
        }
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    const std::string& All() const { return all_; }
    // Each read's bytes, in order.
    const std::vector<std::string>& Reads() const { return reads_; }

private:
    bool ReadSome(int pollMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, pollMs) <= 0) return !(p.revents & (POLLHUP | POLLERR));
        char buf[1 << 16];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        reads_.emplace_back(buf, static_cast<std::size_t>(n));
        all_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string all_;
    std::size_t mark_ = 0;
    std::vector<std::string> reads_;
};

// The door with its line on descriptor 3, as a host that hands over a
// socket starts it. The console is stdout unless `console` names one.
class LineDoor {
public:
    LineDoor(const std::string& dir, int line, int consoleOut, std::optional<std::string> console = std::nullopt) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            const int null = ::open("/dev/null", O_RDWR);
            const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::dup2(line, 3) < 0 || ::dup2(null, 0) < 0 || ::dup2(consoleOut >= 0 ? consoleOut : null, 1) < 0 ||
                ::dup2(err, 2) < 0)
                ::_exit(121);
            for (const char* v : {"KORVASH_DROPFILE", "KORVASH_ENCODING", "KORVASH_LOCK_WAIT_MS"}) ::unsetenv(v);
            ::setenv("KORVASH_COM", "fd:3", 1);
            if (console) ::setenv("KORVASH_CONSOLE", console->c_str(), 1);
            else ::unsetenv("KORVASH_CONSOLE");
            ::execl(KORVASH_BINARY, KORVASH_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~LineDoor() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LineDoor(const LineDoor&) = delete;
    LineDoor& operator=(const LineDoor&) = delete;

    void Signal(int sig) { ::kill(pid_, sig); }
    // The exit code, 128 + signal for a signal, -1 when it did not end in time.
    int WaitExit(int ms = 5000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

struct SocketPair {
    int ours = -1;
    int theirs = -1;
    explicit SocketPair(int type) {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv), 0);
        ours = sv[0];
        theirs = sv[1];
    }
    // Once the door has its copy.
    void Handed() {
        ::close(theirs);
        theirs = -1;
    }
    ~SocketPair() {
        if (theirs >= 0) ::close(theirs);
    }
};

// How many reads carry a byte of `wire`'s text from `from` (its first
// occurrence after `after`) through the end of `to`.
int ReadsCarrying(const Wire& wire, std::size_t after, const std::string& from, const std::string& to) {
    const std::string& all = wire.All();
    const std::size_t begin = all.find(from, after);
    const std::size_t endAt = all.find(to, begin);
    if (begin == std::string::npos || endAt == std::string::npos) return -1;
    const std::size_t end = endAt + to.size();
    int count = 0;
    std::size_t pos = 0;
    for (const std::string& r : wire.Reads()) {
        if (pos < end && pos + r.size() > begin) ++count;
        pos += r.size();
    }
    return count;
}

TEST(Bursts, MainMenuReachesEachChannelInAtMostTwoWrites) {
    Game g;
    SocketPair line(SOCK_SEQPACKET), console(SOCK_SEQPACKET);
    LineDoor door(g.dir.path(), line.theirs, console.theirs);
    line.Handed();
    console.Handed();
    Wire caller(line.ours), screen(console.ours);
    ASSERT_TRUE(caller.WaitFor(kTitleQuestion));
    ASSERT_TRUE(screen.WaitFor(kTitleQuestion));
    caller.Settle(100);
    screen.Settle(100);
    const std::size_t callerMark = caller.All().size(), screenMark = screen.All().size();

    caller.Send("n");
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt));
    ASSERT_TRUE(screen.WaitFor(kMenuPrompt));
    caller.Settle(200);
    screen.Settle(200);
    // From the menu's form feed to its prompt; on the console the clear
    // after the form feed is part of it.
    const int toCaller = ReadsCarrying(caller, callerMark, "\f", kMenuPrompt);
    const int toConsole = ReadsCarrying(screen, screenMark, "\f", kMenuPrompt);
    EXPECT_GE(toCaller, 1);
    EXPECT_LE(toCaller, 2);
    EXPECT_GE(toConsole, 1);
    EXPECT_LE(toConsole, 2);
    const std::string consoleClear = "\x1b[40m\x1b[2J\x1b[H";
    ASSERT_NE(screen.All().find("\f" + consoleClear, screenMark), std::string::npos);
    // The same bytes on both, as ever: the console only adds its clear.
    std::string seen = screen.All().substr(screenMark);
    seen.erase(seen.find(consoleClear), consoleClear.size());
    EXPECT_EQ(seen, caller.All().substr(callerMark));

    caller.Send("0");
    EXPECT_EQ(door.WaitExit(), 0);
}

TEST(Bursts, TextIsOnTheLineWhileTheDoorWaitsForALock) {
    Game g;
    kvtest::PtySession p(kvtest::PtyOptions().Dir(g.dir.path()).Env({"KORVASH_LOCK_WAIT_MS=10000"}));
    ASSERT_TRUE(p.WaitFor(kTitleQuestion));
    auto held = kv::FileLock::TryAcquire(kv::kBulletinLockName, kv::LockMode::Exclusive);
    ASSERT_TRUE(held);
    p.Send("n");
    EXPECT_TRUE(p.WaitFor("Appending Score Files......", 3000));
    p.Drain(300);
    EXPECT_EQ(p.Output().find(kMenuPrompt), std::string::npos) << "the door did not wait for the lock";
    held->Release();
    ASSERT_TRUE(p.WaitFor(kMenuPrompt));
    p.Send("0");
    EXPECT_EQ(p.WaitExit(), 0);
}

// The caller's line fails (the caller hung up) while the door waits for a
// lock after "Appending Score Files......"; the menu that follows is the
// burst that fails. The console has all of it, then the one line that says
// the caller hung up and the gang was saved.
TEST(Bursts, HangUpLeavesEverythingWrittenBeforeIt) {
    Game g;
    ASSERT_EQ(::mkfifo("console.fifo", 0600), 0);
    const int watcher = ::open("console.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    SocketPair line(SOCK_STREAM);
    LineDoor door(g.dir.path(), line.theirs, -1, g.dir.path() + "/console.fifo");
    line.Handed();
    Wire caller(line.ours), screen(watcher);
    ASSERT_TRUE(caller.WaitFor(kTitleQuestion));
    ASSERT_TRUE(screen.WaitFor(kTitleQuestion));
    auto held = kv::FileLock::TryAcquire(kv::kBulletinLockName, kv::LockMode::Exclusive);
    ASSERT_TRUE(held);
    caller.Send("n");
    ASSERT_TRUE(caller.WaitFor("Appending Score Files......"));
    ASSERT_TRUE(screen.WaitFor("Appending Score Files......"));
    caller.Close();
    held->Release();
    EXPECT_EQ(door.WaitExit(), EPIPE);
    screen.Settle(300);
    const std::string tail = screen.All().substr(screen.All().rfind("Appending Score Files......"));
    const std::size_t menu = tail.find("Welcome to Korvash Version 1.2a");
    ASSERT_NE(menu, std::string::npos);
    const std::string wantEnd =
        kMenuPrompt + "\r\nkorvash: the caller hung up (the line broke: Broken pipe); the gang was saved\r\n";
    EXPECT_EQ(tail.substr(tail.size() - std::min(tail.size(), wantEnd.size())), wantEnd);
    EXPECT_NE(tail.find("  Quit Korvash\r\n", menu), std::string::npos);
}

// The console is a mirror, never the call's lifeline: a watcher that goes
// away (EPIPE) or a full disk (/dev/full) is reported once on stderr, with
// the reason, and the caller plays on to a normal end.
TEST(Bursts, FailingConsoleIsReportedOnceAndTheCallGoesOn) {
    struct Case {
        const char* what;
        bool fifo;
        const char* reason;
    };
    for (const Case& c : {Case{"watcher gone", true, "(error 32: Broken pipe)"},
                          Case{"disk full", false, "(error 28: No space left on device)"}}) {
        SCOPED_TRACE(c.what);
        Game g;
        int watcher = -1;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo("console.fifo", 0600), 0);
            watcher = ::open("console.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(watcher, 0);
        }
        SocketPair line(SOCK_STREAM);
        LineDoor door(g.dir.path(), line.theirs, -1, c.fifo ? g.dir.path() + "/console.fifo" : "/dev/full");
        line.Handed();
        Wire caller(line.ours);
        ASSERT_TRUE(caller.WaitFor(kTitleQuestion));
        if (c.fifo) {
            Wire screen(watcher);
            ASSERT_TRUE(screen.WaitFor(kTitleQuestion));
        }
        caller.Send("n");
        ASSERT_TRUE(caller.WaitFor("Quit Korvash"));
        caller.Send("0");
        ASSERT_TRUE(caller.WaitFor("Now Returning You to : "));
        EXPECT_EQ(door.WaitExit(), 0);
        const std::string err = kvtest::ReadFileBytes("stderr.txt");
        const std::string console = c.fifo ? g.dir.path() + "/console.fifo" : "/dev/full";
        EXPECT_EQ(err, "korvash: the console " + console + " failed " + c.reason + "; the call goes on without it\n");
    }
}

// A device that takes a few KiB at a time (a pipe, a socket with a small
// send buffer), non-blocking as some hosts hand it over, and a reader that
// takes its time: every byte arrives once, in order.
TEST(Bursts, LargerThanTheDeviceBufferArrivesWholeAtASlowReader) {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += static_cast<char>((i * 7) % 256);
    for (const bool pipe : {true, false}) {
        int fds[2];
        if (pipe) {
            ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
            ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
            std::swap(fds[0], fds[1]);  // fds[0] is the door's end
        } else {
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            const int small = 4096;
            ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        }
        ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
        std::string got;
        std::thread reader([&] {
            char buf[1000];
            for (;;) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                const ssize_t n = ::read(fds[1], buf, sizeof buf);
                if (n <= 0) return;
                got.append(buf, static_cast<std::size_t>(n));
            }
        });
        {
            kv::Settings cs;
            cs.com = "fd:" + std::to_string(fds[0]);
            cs.console = "none";
            kv::TerminalChannels io(cs);
            kv::DropFileInfo d;
            d.remoteFlag = 1;
            io.OpenForCall(d, false);
            kv::Session s(io);
            s.localMode = false;
            kv::SendText(s, text);
            kv::SendLine(s, text);
            io.Flush();
        }
        ::close(fds[0]);
        reader.join();
        ::close(fds[1]);
        EXPECT_EQ(got.size(), text.size() * 2 + 2) << (pipe ? "pipe" : "socket");
        EXPECT_TRUE(got == text + text + "\r\n") << (pipe ? "pipe" : "socket");
    }
}

// The host ends the call while the door is stuck writing to a caller who
// stopped reading: the door still ends at once, and what reached the line
// is the screen's beginning, no byte twice or left out.
TEST(Bursts, SignalWhileTheLineIsFullEndsTheCallPromptly) {
    Game g;
    std::string title, shown = "y\b \bYes\r\n\f";
    for (int i = 0; i < 20000; ++i) {
        const std::string row = "Row " + std::to_string(i) + " " + std::string(90, static_cast<char>('A' + i % 26));
        title += row + "\r\n";
        shown += row + "\r\n";
    }
    kvtest::WriteFileBytes("KORVASH.ANS", title);
    SocketPair line(SOCK_STREAM);
    LineDoor door(g.dir.path(), line.theirs, -1, "none");
    line.Handed();
    Wire caller(line.ours);
    ASSERT_TRUE(caller.WaitFor(kTitleQuestion));
    const std::size_t mark = caller.All().size();
    caller.Send("y");
    // The screen has begun to arrive (under the sanitizers that alone can
    // take longer than the wait below); from here the caller reads nothing.
    ASSERT_TRUE(caller.WaitFor("Row 100 "));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the line fills up
    const auto t0 = Clock::now();
    door.Signal(SIGTERM);
    EXPECT_EQ(door.WaitExit(8000), kv::kErrTerminated);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kv::kExitWaitMs + 2000));
    caller.Settle(500);
    const std::string got = caller.All().substr(mark);
    EXPECT_GT(got.size(), 1000u);
    EXPECT_LT(got.size(), shown.size());
    EXPECT_TRUE(got == shown.substr(0, got.size()));
}

}  // namespace
