/*
 * Starts a program on a new pseudo-terminal and plays the person at its keyboard. The constructor
 * forks the child with the slave side as its terminal; Send writes to the master, and ReadSome
 * appends what comes back to output_, which WaitFor searches from mark_. WaitFor and WaitExit can
 * each reap the child, so both record exited_ and exitCode_, and the code that signals or kills
 * tests exited_ first, since a reaped pid may belong to another process.
 */
#include "tests/support/pty_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_env.h"

namespace kvtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever".
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

int OpenPty(std::string& slavePath) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) throw std::runtime_error("no pseudo-terminal");
    // The slave can be opened only after grantpt and unlockpt have succeeded. ptsname may return a
    // static buffer, so the name is copied into slavePath below.
    const char* slaveName = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    if (slaveName == nullptr) {
        ::close(master);
        throw std::runtime_error("no pseudo-terminal");
    }
    slavePath = slaveName;
    return master;
}

PtySession::PtySession(PtyOptions o) {
    std::string slavePath;
    master_ = OpenPty(slavePath);
    // While this descriptor is open, the child's exit doesn't hang up the master, so WaitFor has
    // to learn of it from waitpid. O_NOCTTY keeps the terminal from becoming the test's own.
    slave_ = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("cannot open " + slavePath);
    winsize ws{};
    ws.ws_row = o.rows;
    ws.ws_col = o.cols;
    ::ioctl(slave_, TIOCSWINSZ, &ws);

    // Everything the child needs is built before fork.
    std::vector<std::string> argvStore;
    argvStore.push_back(o.program);
    argvStore.insert(argvStore.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    // The pointers lead into argvStore's strings, so it must be complete before this loop and stay
    // unchanged until execve.
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = ChildEnvironment(o.env);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setsid();
        // The child has to lead a new session before TIOCSCTTY can make this its controlling
        // terminal. Failures leave through _exit, so the exit handlers copied from the test
        // process don't run here.
        const int tty = ::open(slavePath.c_str(), O_RDWR);
        if (tty < 0) ::_exit(126);
        ::ioctl(tty, TIOCSCTTY, 0);
        ::dup2(tty, 0);
        ::dup2(tty, 1);
        if (!o.stderrPath.empty()) {
            const int err = ::open(o.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err >= 0 ? err : tty, 2);
        } else {
            ::dup2(tty, 2);
        }
        if (::chdir(o.dir.c_str()) != 0) ::_exit(126);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

PtySession::~PtySession() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

void PtySession::Send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the child is gone; the test sees it in the output or exit code
        }
        done += static_cast<std::size_t>(n);
    }
}

// False covers a timeout, a failed poll or read and a closed master alike; callers tell them apart
// by the clock or waitpid.
bool PtySession::ReadSome(int timeoutMs) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool PtySession::WaitFor(std::string_view text, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Starts at mark_ rather than at the newest bytes, since a text may be split between two
        // reads.
        const std::size_t at = output_.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        const int left = MsLeft(deadline);
        if (left == 0) return false;
        // Waiting in slices of at most 50 ms lets the loop notice the child's exit long before the
        // deadline.
        if (!ReadSome(left < 50 ? left : 50)) {
            if (exited_) return output_.find(text, mark_) != std::string::npos;
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A child killed by SIGKILL (9) gives 128 + 9 = 137. The loop below then collects
                // its last output, which is searched before the wait gives up.
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                while (ReadSome(20)) {
                }
            }
        }
    }
}

void PtySession::Drain(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (MsLeft(deadline) > 0) ReadSome(MsLeft(deadline));
}

void PtySession::Hangup() { Signal(SIGHUP); }

void PtySession::Signal(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

void PtySession::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    // With -1, Send and ReadSome do nothing and the destructor doesn't close the same number
    // twice.
    master_ = -1;
}

int PtySession::WaitExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Skipped when WaitFor has already reaped the child; the code stored then is returned.
    while (!exited_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (MsLeft(deadline) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            exited_ = true;
            exitCode_ = -1;
            break;
        }
        // Keep reading so a child writing a lot never blocks on a full pty.
        if (!ReadSome(10)) ::usleep(2000);
    }
    while (ReadSome(0)) {
    }
    return exitCode_;
}

termios PtySession::SlaveModes() const {
    // Modes belong to the terminal, not to a descriptor, so slave_ shows what the child set.
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
}

}  // namespace kvtest
