/*
 * Runs a program with its output on two pipes, gathers both until they end and then reaps the
 * child. RunToEnd builds the argument and environment arrays before fork; RunChild sets up
 * descriptors, directory, signals and size limit on the child's side and never returns. One
 * deadline covers the reading, and passing it makes the run late.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tests/support/child_env.h"

namespace kvtest {

namespace {

[[noreturn]] void RunChild(const RunOptions& o, int out, int err, char** argv, char** envp) {
    const int in = ::open("/dev/null", O_RDONLY);
    // Copies made by dup2 stay open across execve, while the pipes' own descriptors close there.
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (::chdir(o.dir.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, o.fileSizeKills ? SIG_DFL : SIG_IGN);
    // Limits and ignored signals both survive execve, so what is set here holds for the program.
    if (o.fileSizeLimit > 0) {
        const rlimit limit{static_cast<rlim_t>(o.fileSizeLimit), static_cast<rlim_t>(o.fileSizeLimit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

}  // namespace

Ran RunToEnd(const RunOptions& o) {
    std::vector<std::string> argvStore = {o.program};
    argvStore.insert(argvStore.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = ChildEnvironment(o.env);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) RunChild(o, out[1], err[1], argv.data(), envp.data());
    ::close(out[1]);
    ::close(err[1]);

    Ran r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    // Pipes still to end. One ends when the last holder of its write side closes it, which is why
    // the parent has closed its own copies.
    int open = 2;
    bool late = false;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // revents also reports POLLHUP, so a pipe that ended without data gets here and read
            // returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
                continue;
            }
            ::close(fds[i].fd);
            // poll skips negative descriptors, so the other pipe can go on alone.
            fds[i].fd = -1;
            --open;
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    if (late) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The code stays -1, but the output gathered before the deadline is kept.
    if (late) return r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace kvtest
