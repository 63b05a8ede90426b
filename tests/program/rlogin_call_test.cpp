// korvash --rlogin on a real socket: a caller who hangs up keeps the gang.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "door/data/game_locks.h"
#include "door/platform/locks.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/tcp_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// korvash --rlogin in `dir` with the door's end of `pair` as standard input.
class RloginDoor {
public:
    RloginDoor(const std::string& dir, int line) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            const int null = ::open("/dev/null", O_RDWR);
            const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::dup2(line, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(121);
            for (const char* v : {"KORVASH_COM", "KORVASH_DROPFILE", "KORVASH_ENCODING", "KORVASH_IDLE_MINUTES"})
                ::unsetenv(v);
            ::setenv("KORVASH_CONSOLE", "none", 1);
            ::execl(KORVASH_BINARY, KORVASH_BINARY, "--rlogin", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~RloginDoor() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    RloginDoor(const RloginDoor&) = delete;
    RloginDoor& operator=(const RloginDoor&) = delete;

    // The exit code, -1 when it did not end in time.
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

// Reads fd into `seen` until `want` is in it, for up to 5 s.
bool WaitFor(int fd, std::string& seen, const std::string& want) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (seen.find(want) == std::string::npos) {
        if (Clock::now() >= until) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The caller hangs up (the line resets) while the door waits for the
// bulletins' lock, so the output after the wait is what fails: the door
// ends the call as a dropped line, and the gang is saved on the way out
// all the same, not stopped by the output it can no longer send. Each of
// the call's journal lines says whose it is, the name in UTF-8.
TEST(RloginCall, HangUpWhileTheDoorWaitsSavesTheGang) {
    kvtest::ScopedGameDir dir;
    kv::ConfigRecord config = kvtest::DefaultConfig();
    config.ansiScorePath.clear();
    config.asciiScorePath.clear();
    kvtest::WriteConfigFile(config);
    kvtest::InstallDisplayFiles();
    kvtest::WriteGangFile({kvtest::NewGang("Reset Crew", "[XB]Ac\x82")});
    kvtest::WriteFileBytes("SERVER.KOR", "tag=XB name=\"Bits and Bytes\" secret=hunter2 from=127.0.0.0/8\n");
    kvtest::TcpPair pair(true);
    RloginDoor door(dir.path(), pair.door);
    ::close(pair.door);
    pair.door = -1;
    kvtest::SendAll(pair.caller, std::string("\0hunter2\0[XB]Ac\x82\0ansi/38400\0", 28));
    std::string seen;
    ASSERT_TRUE(WaitFor(pair.caller, seen, "View the ANSI Screen? ")) << seen;
    auto held = kv::FileLock::TryAcquire(kv::kBulletinLockName, kv::LockMode::Exclusive);
    ASSERT_TRUE(held);
    kvtest::SendAll(pair.caller, "n");
    ASSERT_TRUE(WaitFor(pair.caller, seen, "Appending Score Files......")) << seen;
    const linger reset{1, 0};
    ASSERT_EQ(::setsockopt(pair.caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(pair.caller);
    pair.caller = -1;
    held->Release();
    EXPECT_NE(door.WaitExit(), -1);
    const std::string err = kvtest::ReadFileBytes("stderr.txt");
    EXPECT_NE(err.find(": [XB]Ac\u00e9 plays (terminal ansi)\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" [XB]: [XB]Ac\u00e9: the caller hung up (the line broke: "), std::string::npos) << err;
    EXPECT_NE(err.find("; the gang was saved\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x82'), std::string::npos) << err;
    int lines = 0;
    for (std::size_t at = 0; at < err.size(); ++lines) {
        EXPECT_EQ(err.compare(at, 36, "korvash: rlogin from 127.0.0.1 port "), 0) << err.substr(at);
        const std::size_t end = err.find('\n', at);
        at = end == std::string::npos ? err.size() : end + 1;
    }
    EXPECT_EQ(lines, 2) << err;
}

}  // namespace
