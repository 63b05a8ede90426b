// The game server's first screen: the time from a BBS sending its rlogin
// handshake until the door's answer and first screen have arrived, on
// loopback straight to the door and through an OpenSSH port forward (the
// way BBSes reach a game server), each door started per connection as
// socket activation starts it.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kvbench {

// Runs two batches of timed calls against one loopback listener, the first connecting to it
// directly and the second through a forwarded port. For each call this process plays both sides:
// it connects as the BBS, accepts the other end itself and forks a door with that socket as its
// standard input. Calls run strictly one after another, because a call takes whatever connection
// is next in the listener's queue to be its own. A stray connection left there would pair a caller
// with the wrong door.
void RloginFirstScreen();

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 21;

// The address keeps port 0, so the kernel picks a free one and getsockname() reads it back into
// `port`. On failure the result is -1 and `port` keeps its old value.
int Listener(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// The socket is closed before returning so that another program can bind the number; nothing
// reserves it after that. The result is 0 when no listener could be made.
std::uint16_t FreePort() {
    std::uint16_t port = 0;
    const int fd = Listener(port);
    if (fd >= 0) ::close(fd);
    return port;
}

int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The next connection on `listener`, or -1 after 5 s.
int AcceptOne(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// dup2() copies are not close-on-exec, so the door keeps the line as descriptor 0, while the
// listener and the caller's own socket close at the exec. A door holding the caller's end too
// would never see that end hang up.
pid_t StartDoor(int line) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(line, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("KORVASH_CONSOLE", "none", 1);
        for (const char* v : {"KORVASH_COM", "KORVASH_DROPFILE", "KORVASH_ENCODING", "KORVASH_RLOGIN_TIMEOUT_MS"})
            ::unsetenv(v);
        char* argv[] = {const_cast<char*>(KORVASH_BINARY), const_cast<char*>("--rlogin"), nullptr};
        ::execv(KORVASH_BINARY, argv);
        ::_exit(127);
    }
    return pid;
}

// Looks every 2 ms for up to 5 s so a door that ends by itself is collected early; after that it
// is killed, and the last wait can block because SIGKILL cannot be ignored.
void Reap(pid_t pid) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until)
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        else ::usleep(2000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// One call through `port`, whose connection reaches the door's listener:
// milliseconds from the handshake's send() until the NUL and at least one
// byte of the screen are in; a negative number when they never come.
double OneCall(std::uint16_t port, int listener, int n) {
    const int caller = Connect(port);
    if (caller < 0) return -1;
    // Through the tunnel, Connect() succeeds as soon as ssh accepts, before the forwarded
    // connection has reached this listener, so the accept has to wait for it.
    const int line = AcceptOne(listener);
    if (line < 0) {
        ::close(caller);
        return -1;
    }
    // The parent drops its copy of the line right after the fork; otherwise a door that died would
    // leave the connection open and the caller would wait out the timeout instead of reading an
    // end.
    const pid_t door = StartDoor(line);
    ::close(line);
    // The lengths are given because the literals hold NULs, and a plain C string would end at the
    // first one. The pieces are 14 and 6 bytes around the number, so n = 4000003 gives the user
    // name [XA]bench4000003 and the terminal type ansi.
    const std::string hs = std::string("\0bbs\0[XA]bench", 14) + std::to_string(n) + std::string("\0ansi\0", 6);
    // The clock starts after the fork, so the door's startup counts only as far as it is still
    // going on when the handshake is sent.
    const auto t0 = Clock::now();
    double ms = -1;
    if (::send(caller, hs.data(), hs.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hs.size())) {
        std::size_t got = 0;
        // Bytes are counted, not examined: the first is taken as the NUL and the second as the
        // start of the screen, whether they come in one read or two. The 5 s limit applies to each
        // wait.
        while (got < 2) {
            pollfd p{caller, POLLIN, 0};
            char buf[4096];
            if (::poll(&p, 1, 5000) != 1) break;
            const ssize_t r = ::recv(caller, buf, sizeof buf, 0);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        if (got >= 2) ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    ::close(caller);
    // The caller's end is already closed here, so the door can notice the hang-up and leave before
    // Reap() resorts to killing it.
    Reap(door);
    return ms;
}

void Report(const char* how, std::uint16_t port, int listener) {
    std::vector<double> times;
    for (int i = 0; i < kCalls; ++i) {
        // Port times 100 plus the call number gives each call its own user name: port 40000 yields
        // 4000000 to 4000020. The batches use different ports, so their names do not meet while
        // kCalls stays at 100 or less.
        const double ms = OneCall(port, listener, static_cast<int>(port) * 100 + i);
        if (ms < 0) {
            std::printf("  %-34s no first screen\n", how);
            return;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    // With 21 sorted times the median is index 10, the true middle, and 21 * 9 / 10 = 18 picks the
    // 19th.
    std::printf("  %-34s %6.2f ms median, %6.2f ms 90th percentile\n", how, times[kCalls / 2], times[kCalls * 9 / 10]);
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs the program without a shell, so arguments need no quoting. A failed exec shows only as exit
// code 127 in the child; the caller finds out when Reachable() times out.
pid_t Spawn(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Success costs a real connection that is closed at once, which whatever listens on the port will
// see.
bool Reachable(std::uint16_t port) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        const int fd = Connect(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        ::usleep(50000);
    }
    return false;
}

void Stop(pid_t pid) {
    // ssh is still -1 when sshd never listened, and kill() with -1 would signal every process this
    // account may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// sshd on a loopback port with one key, and ssh -L from a local port to
// the door's listener, as a BBS's tunnel; the first screen through it.
void ThroughTunnel(std::uint16_t doorPort, int listener) {
    const char* why = nullptr;
    if (::geteuid() != 0) why = "needs root (sshd logs in as this account)";
    else if (::access("/usr/sbin/sshd", X_OK) != 0 || !Run("command -v ssh ssh-keygen >/dev/null"))
        why = "needs OpenSSH (openssh-server, openssh-client)";
    if (why) {
        std::printf("  %-34s not measured: %s\n", "through ssh -L on loopback", why);
        return;
    }
    namespace fs = std::filesystem;
    // The path is absolute because sshd looks for a relative AuthorizedKeysFile under the user's
    // home directory. It also goes into single-quoted shell words below, so it must not contain a
    // single quote.
    const std::string dir = fs::current_path() / "sshd";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    const std::uint16_t sshPort = FreePort(), tunnel = FreePort();
    std::string config = "Port " + std::to_string(sshPort) + "\nListenAddress 127.0.0.1\nHostKey " + dir +
                         "/host\nAuthorizedKeysFile " + dir +
                         "/bbs.pub\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                         "StrictModes no\nPermitRootLogin prohibit-password\nPidFile " +
                         dir + "/sshd.pid\n";
    if (!Run("ssh-keygen -q -t ed25519 -N '' -f '" + dir + "/host' && ssh-keygen -q -t ed25519 -N '' -f '" + dir +
             "/bbs' && printf '%s' '" + config + "' > '" + dir + "/sshd_config'")) {
        std::printf("  %-34s not measured: ssh-keygen failed\n", "through ssh -L on loopback");
        return;
    }
    fs::create_directories("/run/sshd");
    // -D keeps sshd in the foreground, so the forked pid remains the daemon's and Stop() can end
    // it.
    const pid_t sshd = Spawn({"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"});
    pid_t ssh = -1;
    if (Reachable(sshPort)) {
        ssh = Spawn({"ssh", "-N", "-i", dir + "/bbs", "-p", std::to_string(sshPort), "-o", "BatchMode=yes", "-o",
                     "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "ExitOnForwardFailure=yes",
                     "-L", "127.0.0.1:" + std::to_string(tunnel) + ":127.0.0.1:" + std::to_string(doorPort),
                     "root@127.0.0.1"});
        // The probe that finds the forward up reaches the listener too.
        if (Reachable(tunnel)) {
            // Left in the queue, the probe would be accepted by the first timed call, and each
            // later call would get the connection of the one before.
            const int probe = AcceptOne(listener);
            if (probe >= 0) ::close(probe);
            Report("through ssh -L on loopback", tunnel, listener);
        } else {
            std::printf("  %-34s not measured: ssh -L did not come up\n", "through ssh -L on loopback");
        }
    } else {
        std::printf("  %-34s not measured: sshd did not listen\n", "through ssh -L on loopback");
    }
    Stop(ssh);
    Stop(sshd);
}

}  // namespace

void RloginFirstScreen() {
    std::uint16_t port = 0;
    const int listener = Listener(port);
    if (listener < 0) {
        std::printf("rlogin first screen: no loopback listener\n");
        return;
    }
    // The tag is the one OneCall() puts in brackets before the user name, so the two must change
    // together.
    const std::string served = "tag=XA name=\"Bench BBS\" port=" + std::to_string(port) + " slots=50\n";
    if (std::FILE* f = std::fopen("SERVER.KOR", "w")) {
        std::fputs(served.c_str(), f);
        std::fclose(f);
    }
    std::printf("game server: rlogin handshake to the NUL and first screen, %d calls (target < 5 ms)\n", kCalls);
    Report("straight to the door", port, listener);
    ThroughTunnel(port, listener);
    ::close(listener);
}

}  // namespace kvbench
