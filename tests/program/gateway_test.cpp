// korvash --connect: the README's gateway recipes run as they stand (only
// the paths and the port changed) against korvash --rlogin, started on
// each accepted connection as the socket unit's Accept=yes starts it, with
// the drop files the hosts write; and the gateway's own command line and
// handshake.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "door/program/gateway.h"
#include "tests/support/fake_channels.h"
#include "tests/support/first_call.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"
#include "tests/support/readme_blocks.h"
#include "tests/support/tcp_pair.h"

namespace {

using namespace std::string_literals;
using kvtest::PtyOptions;
using kvtest::PtySession;
using kvtest::ReplaceAll;

// The game server: a listening socket on loopback whose connections are
// each handed to korvash --rlogin in `dir` as its standard input and
// output, standard error appended to server.log there.
class GameServer {
public:
    explicit GameServer(std::string dir) : dir_(std::move(dir)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(a.sin_port);
    }
    ~GameServer() {
        for (const pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        Stop();
    }
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }
    // Nothing listens on the port any more.
    void Stop() {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }
    // Accepts the next connection within `ms` and starts the door on it.
    bool ServeOne(int ms = 5000) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return false;
        const int line = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (line < 0) return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir_.c_str()) != 0) ::_exit(120);
            const int err = ::open("server.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (::dup2(line, 0) < 0 || ::dup2(line, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(121);
            for (const char* v : {"KORVASH_COM", "KORVASH_DROPFILE", "KORVASH_ENCODING", "KORVASH_IDLE_MINUTES",
                                  "KORVASH_SECRET", "KORVASH_RLOGIN_TIMEOUT_MS"})
                ::unsetenv(v);
            ::setenv("KORVASH_CONSOLE", "none", 1);
            ::execl(KORVASH_BINARY, KORVASH_BINARY, "--rlogin", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(line);
        if (pid > 0) running_.push_back(pid);
        return pid > 0;
    }
    // The next connection within 5 s, for the test to answer itself; -1
    // when none came.
    int AcceptRaw() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return -1;
        return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // The exit code of the door served last, -1 when it did not end in time.
    int WaitExit() {
        if (running_.empty()) return -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(running_.back(), &status, WNOHANG) == running_.back()) {
                running_.pop_back();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string Log() const { return kvtest::ReadFileBytes(dir_ + "/server.log"); }

private:
    std::string dir_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<pid_t> running_;
};

// A secret file as the README makes it: readable by its owner alone.
void WriteSecret(const std::string& path, const std::string& bytes) {
    kvtest::WriteFileBytes(path, bytes);
    ::chmod(path.c_str(), 0600);
}

bool ReadableWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

std::string SaveScript(const std::string& path, const std::string& text) {
    EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u) << path << ":\n" << text;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kvtest::WriteFileBytes(path, text);
    ::chmod(path.c_str(), 0755);
    return path;
}

// WWIV 5's chain.txt for a caller (LF ends but for the speed line).
std::string WwivChain(const std::string& alias, bool ansi = true) {
    return "4\n" + alias + "\nWalt Real\n\n30\nM\n      0.00\n01/02/26\n80\n25\n30\n0\n0\n" + (ansi ? "1" : "0") +
           "\n1\n    1800.00\n"
           "/bbs/wwiv/gfiles/\n/bbs/wwiv/data/\n/bbs/wwiv/e/4/temp/sysop.log\n38400\r\n1\nWWIV Test BBS\n"
           "Sysop Sue\n3600\n60\n0\n0\n0\n0\n8N1\n38400\n1\nN\nN\nN\n0\n0\n";
}

// The server's game and the BBS beside it: the README's connect-node in
// bbs/ (the BBS's door directory, for the nodes' logs), pointed at the
// server, and the hosts' own directories.
struct Hosted {
    kvtest::ScopedGameDir dir;
    GameServer server{dir.path()};
    std::string root = dir.path();
    std::string bbs = root + "/bbs";
    std::string wrapper = bbs + "/connect-node";

    explicit Hosted(const std::string& serverFile) {
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        kvtest::InstallDisplayFiles();
        kvtest::WriteFileBytes("SERVER.KOR", ReplaceAll(serverFile, "PORT", std::to_string(server.Port())));
        std::string script = Moved(kvtest::ReadmeBlock("#!/bin/sh\n# connect-node DROPFILE NODE"));
        EXPECT_NE(script.find("exec " KORVASH_BINARY " --connect " + server.Address()), std::string::npos) << script;
        SaveScript(wrapper, script);
    }
    // A README text with this test's paths and port.
    std::string Moved(const std::string& text) const {
        std::string t = ReplaceAll(text, "/usr/games/korvash", KORVASH_BINARY);
        t = ReplaceAll(t, "/srv/bbs/doors/korvash", bbs);
        t = ReplaceAll(t, "/srv/bbs/magicka", root + "/magicka");
        return ReplaceAll(t, "127.0.0.1:5601", server.Address());
    }
    // The wrapper's last line replaced by the README's line for a secret.
    void UseSecretLine() {
        const std::string line = Moved(kvtest::ReadmeBlock("exec /usr/games/korvash --connect 127.0.0.1:5601 --tag"));
        ASSERT_NE(line.find("--secret-file " + bbs + "/server.secret"), std::string::npos) << line;
        std::string script = kvtest::ReadFileBytes(wrapper);
        script = script.substr(0, script.rfind("exec ")) + line;
        SaveScript(wrapper, script);
    }
    // WWIV's STDIO chain: its Filename line through /bin/bash -c, in
    // WWIV's directory, chain.txt given relative to it.
    PtyOptions Wwiv(const std::string& alias, std::vector<std::string> env = {}, bool ansi = true) const {
        std::filesystem::create_directories(root + "/wwiv/e/4/temp");
        kvtest::WriteFileBytes(root + "/wwiv/e/4/temp/chain.txt", WwivChain(alias, ansi));
        const std::string prefix = "B) Filename     : ";
        std::string line = Moved(kvtest::ReadmeBlock("A) Description  : Korvash (game server)\n" + prefix));
        line = line.substr(line.find(prefix) + prefix.size());
        line = line.substr(0, line.find('\n'));
        EXPECT_EQ(line, wrapper + " %C %N");
        line = ReplaceAll(ReplaceAll(line, "%C", "e/4/temp/chain.txt"), "%N", "4");
        env.insert(env.end(), {"-PATH", "-HOME", "TERM=xterm-256color"});
        return PtyOptions().Program("/bin/bash").Args({"-c", line}).Dir(root + "/wwiv").Env(env);
    }
    std::string NodeLog(const std::string& node) const {
        return kvtest::ReadFileBytes(bbs + "/korvash-node" + node + ".log");
    }
};

// A first call through the game server, ended at the server's last screen.
void EnrolAndQuitServer(PtySession& p, const std::string& gang) {
    kvtest::EnrolAndQuit(p, gang);
    if (::testing::Test::HasFatalFailure()) return;
    // The server's last screen stays until a key.
    p.Send("\r");
}

// WWIV 5 and Magicka, each on its own pty as it runs a door, with the
// drop file it writes: the alias reaches the server as written, shell
// metacharacters and all, the terminal type comes from the drop file
// (never TERM) and the window size from the pty.
TEST(Gateway, HostsCallersPlayOnTheGameServer) {
    Hosted h("tag=XA name=\"Xanadu BBS\" port=PORT\n");
    const std::string alias = "Ace$(id);|\"'";
    const std::string gang = "$(id);|\"' Gang";
    {
        PtyOptions o = h.Wwiv(alias);
        o.rows = 30;
        o.cols = 100;
        PtySession wwiv(o);
        ASSERT_TRUE(h.server.ServeOne());
        EnrolAndQuitServer(wwiv, gang);
        EXPECT_EQ(wwiv.WaitExit(), 0);
        EXPECT_EQ(h.server.WaitExit(), 0);
    }
    ASSERT_EQ(kvtest::ReadGangFile().size(), 1u);
    EXPECT_EQ(kvtest::ReadGangFile()[0].leaderName, "[XA]" + alias);
    EXPECT_EQ(kvtest::ReadGangFile()[0].gangName, gang);
    EXPECT_NE(h.server.Log().find("[XA]" + alias + " plays (terminal ansi)"), std::string::npos) << h.server.Log();
    EXPECT_NE(h.server.Log().find("left (exit code 0, window 100 x 30)"), std::string::npos) << h.server.Log();
    EXPECT_EQ(h.NodeLog("4"), "");

    // Magicka: door32.sys (telnet, its socket on line 2) in node3, and the
    // shim run with the node and the socket on a cooked 80 x 24 pty.
    const std::string shim = SaveScript(h.bbs + "/magicka-connect",
                                        h.Moved(kvtest::ReadmeBlock("#!/bin/sh\n# magicka-connect NODE SOCKET")));
    std::filesystem::create_directories(h.root + "/magicka/node3");
    kvtest::WriteFileBytes(h.root + "/magicka/node3/door32.sys",
                           kvtest::ReplaceAll("2|7|38400|Magicka 0.9|4|Maurice Moss|Magic Mo|20|60|1|3|", "|", "\r\n"));
    PtyOptions o = PtyOptions()
                       .Program(shim)
                       .Args({"3", "7"})
                       .Dir(h.root + "/magicka")
                       .Env({"-PATH", "-HOME", "-LANG", "-LC_ALL", "-LC_CTYPE"});
    o.rows = 24;
    PtySession magicka(o);
    ASSERT_TRUE(h.server.ServeOne());
    EnrolAndQuitServer(magicka, "Magic Gang");
    EXPECT_EQ(magicka.WaitExit(), 0);
    EXPECT_EQ(h.server.WaitExit(), 0);
    ASSERT_EQ(kvtest::ReadGangFile().size(), 2u);
    EXPECT_EQ(kvtest::ReadGangFile()[1].leaderName, "[XA]Magic Mo");
    EXPECT_NE(h.server.Log().find("left (exit code 0, window 80 x 24)"), std::string::npos) << h.server.Log();
}

// A caller whose terminal is UTF-8 (KORVASH_ENCODING=utf8): with ANSI the
// server is told so and sends UTF-8 itself; without it there is no such
// terminal type, and the gateway translates the server's code page 437.
// Either way the caller types and sees UTF-8 and the game stores code
// page 437.
TEST(Gateway, Utf8CallersTypeAndSeeUtf8) {
    struct Case {
        bool ansi;
        const char* alias;
        const char* terminal;
    };
    for (const Case& c : {Case{true, "Uma", "ansi-utf8"}, Case{false, "Dee", "dumb"}}) {
        SCOPED_TRACE(c.terminal);
        Hosted h("tag=XA name=\"Xanadu BBS\" port=PORT\n");
        PtySession wwiv(h.Wwiv(c.alias, {"KORVASH_ENCODING=utf8"}, c.ansi));
        ASSERT_TRUE(h.server.ServeOne());
        EnrolAndQuitServer(wwiv, "Caf\u00e9 Crew");
        EXPECT_EQ(wwiv.WaitExit(), 0);
        EXPECT_EQ(h.server.WaitExit(), 0);
        ASSERT_EQ(kvtest::ReadGangFile().size(), 1u);
        EXPECT_EQ(kvtest::ReadGangFile()[0].gangName, "Caf\x82 Crew");
        EXPECT_NE(wwiv.Output().find("Caf\u00e9 Crew"), std::string::npos) << wwiv.Output();
        EXPECT_EQ(wwiv.Output().find('\x82'), std::string::npos) << wwiv.Output();
        EXPECT_NE(h.server.Log().find(std::string(" plays (terminal ") + c.terminal + ")"), std::string::npos)
            << h.server.Log();
    }
}

// The server started by systemd's own activator, as korvash-server.socket
// starts it (systemd-socket-activate --inetd --accept), on `address`; the
// doors' standard error is appended to server.log in `dir`.
class ActivatedServer {
public:
    ActivatedServer(const std::string& dir, const std::string& address) : log_(dir + "/server.log") {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            const int null = ::open("/dev/null", O_RDWR);
            const int log = ::open("server.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) ::_exit(121);
            for (const char* v : {"KORVASH_COM", "KORVASH_DROPFILE", "KORVASH_ENCODING", "KORVASH_SECRET"})
                ::unsetenv(v);
            ::execlp("systemd-socket-activate", "systemd-socket-activate", "--inetd", "--accept", "-l", address.c_str(),
                     "-E", "KORVASH_CONSOLE=none", KORVASH_BINARY, "--rlogin", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ActivatedServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ActivatedServer(const ActivatedServer&) = delete;
    ActivatedServer& operator=(const ActivatedServer&) = delete;

    // True once it listens; false when it did not within 5 s or ended.
    bool Listening() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Log().find("Listening on") == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until || ::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::string Log() const { return kvtest::FileExists(log_) ? kvtest::ReadFileBytes(log_) : ""; }
    // Waits up to 5 s for `text` in the log.
    bool WaitForLog(const std::string& text) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

// The same WWIV call with the server under socket activation proper.
TEST(Gateway, WwivCallerPlaysUnderSocketActivation) {
    if (::access("/usr/bin/systemd-socket-activate", X_OK) != 0) GTEST_SKIP() << "no systemd-socket-activate";
    Hosted h("tag=XA name=\"Xanadu BBS\" port=PORT\n");
    h.server.Stop();
    ActivatedServer server(h.root, h.server.Address());
    ASSERT_TRUE(server.Listening()) << server.Log();
    const std::string alias = "Ace$(id);|\"'";
    PtySession wwiv(h.Wwiv(alias));
    EnrolAndQuitServer(wwiv, "Activated Gang");
    EXPECT_EQ(wwiv.WaitExit(), 0);
    EXPECT_TRUE(server.WaitForLog("[XA]" + alias + " left (exit code 0, window 80 x 25)")) << server.Log();
    EXPECT_NE(server.Log().find("[XA]" + alias + " plays (terminal ansi)"), std::string::npos) << server.Log();
    ASSERT_EQ(kvtest::ReadGangFile().size(), 1u);
    EXPECT_EQ(kvtest::ReadGangFile()[0].leaderName, "[XA]" + alias);
    EXPECT_EQ(kvtest::ReadGangFile()[0].gangName, "Activated Gang");
}

// Every drop file the door reads names the caller and the ANSI flag, as
// the hosts that write them do (Magicka's door.sys and dorinfo1.def, CR LF).
TEST(Gateway, EachDropFileGivesTheAliasAndTheTerminal) {
    Hosted h("tag=XA name=\"Xanadu BBS\" port=PORT\n");
    struct Case {
        const char* file;
        std::string text;
        const char* player;
        const char* terminal;
    };
    const auto crlf = [](const std::string& lines) { return ReplaceAll(lines, "|", "\r\n"); };
    const Case cases[] = {
        {"node1/door.sys",
         crlf("COM1:|38400|8|3|38400|Y|N|Y|Y|Maurice Moss|Somewhere|00-0000-0000|00-0000-0000|SECRET|20|5|"
              "01-01-1971|3600|60|GR|25|N||||4||0|0|0|99999|01-01-1971|||sysop|Magic Mo|none|Y|N|Y|7|0|"
              "01-01-1971|00:00|00:00|32768|0|0|0|None.|0|0|"),
         "Magic Mo", "ansi"},
        {"node2/dorinfo1.def", crlf("Magicka BBS|sysop||COM1|38400 BAUD,N,8,1|0|Dora|Info|Somewhere|0|20|60|-1|"),
         "Dora Info", "dumb"},
        {"node3/door32.sys", crlf("2|7|38400|Magicka 0.9|4|Maurice Moss|Magic Mo|20|60|1|3|"), "Magic Mo", "ansi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = h.root + "/magicka/" + c.file;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        kvtest::WriteFileBytes(path, c.text);
        PtySession p(PtyOptions().Program(h.wrapper).Args({path, "1"}).Dir(h.root + "/magicka"));
        ASSERT_TRUE(h.server.ServeOne());
        ASSERT_TRUE(p.WaitFor("guts for this kid? ")) << p.Output();
        p.Hangup();
        EXPECT_EQ(p.WaitExit(), 129);
        EXPECT_NE(h.server.WaitExit(), -1);
        EXPECT_NE(h.server.Log().find(std::string("[XA]") + c.player + " plays (terminal " + c.terminal + ")"),
                  std::string::npos)
            << h.server.Log();
    }
}

// A BBS known by its secret: the README's secret line. The right secret
// plays; a wrong one gets the server's refusal as one line, on the
// caller's screen and in the node's log, and never the secret itself.
TEST(Gateway, SecretIsSentAndAWrongOneIsRefusedInOneLine) {
    Hosted h("tag=XB name=\"Bits and Bytes\" secret=right-secret-1\n");
    h.UseSecretLine();
    WriteSecret(h.bbs + "/server.secret", "right-secret-1\n");
    {
        PtySession wwiv(h.Wwiv("Bea"));
        ASSERT_TRUE(h.server.ServeOne());
        ASSERT_TRUE(wwiv.WaitFor("guts for this kid? ")) << wwiv.Output();
        wwiv.Hangup();
        EXPECT_EQ(wwiv.WaitExit(), 129);
        EXPECT_NE(h.server.WaitExit(), -1);
    }
    EXPECT_NE(h.server.Log().find("[XB]Bea plays"), std::string::npos) << h.server.Log();

    WriteSecret(h.bbs + "/server.secret", "wrong-secret-2\n");
    PtySession wwiv(h.Wwiv("Bea"));
    ASSERT_TRUE(h.server.ServeOne());
    const std::string line = "The game server refused the call: korvash: wrong secret\r\n";
    ASSERT_TRUE(wwiv.WaitFor(line)) << wwiv.Output();
    ASSERT_TRUE(wwiv.WaitFor("Press a key to return to the BBS."));
    // The server's end is let go at once, not held while the caller reads.
    EXPECT_EQ(h.server.WaitExit(), 1);
    wwiv.Send("x");
    EXPECT_EQ(wwiv.WaitExit(), 1);
    EXPECT_EQ(h.NodeLog("4"), "korvash: the caller hung up\nkorvash: the game server at " + h.server.Address() +
                                  " refused the call: korvash: wrong secret\n");
    for (const std::string& seen : {wwiv.Output(), h.NodeLog("4"), h.server.Log()}) {
        EXPECT_EQ(seen.find("wrong-secret-2"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("right-secret-1"), std::string::npos) << seen;
    }
}

// Nothing listens: the caller is told at once and the host gets its menu
// back with exit code 1 after a key, or after the time limit when none
// comes.
TEST(Gateway, ServerThatIsDownGivesOneLineAndExitCodeOne) {
    Hosted h("tag=XA name=\"Xanadu BBS\" port=PORT\n");
    h.server.Stop();
    const std::string line = "The game server can't be reached: Connection refused\r\n";
    {
        PtySession wwiv(h.Wwiv("Cy"));
        ASSERT_TRUE(wwiv.WaitFor(line)) << wwiv.Output();
        ASSERT_TRUE(wwiv.WaitFor("Press a key to return to the BBS."));
        wwiv.Send("\r");
        EXPECT_EQ(wwiv.WaitExit(), 1);
    }
    PtySession silent(h.Wwiv("Cy", {"KORVASH_RLOGIN_TIMEOUT_MS=300"}));
    ASSERT_TRUE(silent.WaitFor(line)) << silent.Output();
    EXPECT_EQ(silent.WaitExit(), 1);
    const std::string logged =
        "korvash: the game server at " + h.server.Address() + " can't be reached: Connection refused\n";
    EXPECT_EQ(h.NodeLog("4"), logged + logged);
    EXPECT_FALSE(kvtest::FileExists("KORVASH.DAT"));
}

// A server that answers wrongly or not at all, and an alias no server
// would take: one line each, exit code 1, and the caller's line is never
// held past the time limit.
TEST(Gateway, CallsThatGoNoFurtherGiveOneLine) {
    Hosted h("tag=XA name=\"Xanadu BBS\" port=PORT\n");
    struct Case {
        std::string alias;
        std::string serverSends;  // then it closes; "-" never, "" at once
        std::string what;
    };
    const Case cases[] = {
        {"Sid", "-", "did not answer within 1 s"},
        {"Sid", "", "closed the line without an answer"},
        {"Sid", "Permission denied.", "refused the call: Permission denied."},
        {"Sid", "\x01no \x1b[2Jway\r\n", "refused the call: no ?[2Jway"},
        {"Sid", "\0korvash: XA's slots are full (8 calls at once); try again later\r\n"s,
         "refused the call: korvash: XA's slots are full (8 calls at once); try again later"},
        {std::string(65, 'L'), "", "can't take this alias: the server user is longer than 64 bytes"},
    };
    std::string logged;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession wwiv(h.Wwiv(c.alias, {"KORVASH_RLOGIN_TIMEOUT_MS=300"}));
        int line = -1;
        if (c.alias.size() < 64) {
            line = h.server.AcceptRaw();
            ASSERT_GE(line, 0);
            // The whole handshake is read first, as a server does.
            std::string hello;
            char buf[256];
            ssize_t n = 0;
            while (std::count(hello.begin(), hello.end(), '\0') < 4 && ReadableWithin(line, 5000) &&
                   (n = ::recv(line, buf, sizeof buf, 0)) > 0)
                hello.append(buf, static_cast<std::size_t>(n));
            EXPECT_EQ(hello, "\0\0"s + c.alias + "\0ansi/38400\0"s);
            if (c.serverSends != "-") {
                kvtest::SendAll(line, c.serverSends);
                ::close(line);
                line = -1;
            }
        }
        ASSERT_TRUE(wwiv.WaitFor("The game server " + c.what + "\r\nPress a key to return to the BBS."))
            << wwiv.Output();
        EXPECT_EQ(wwiv.WaitExit(), 1);
        if (line >= 0) ::close(line);
        logged += "korvash: the game server at " + h.server.Address() + " " + c.what + "\n";
    }
    EXPECT_EQ(h.NodeLog("4"), logged);
}

// A gateway set up wrong takes the fatal path before it calls anyone: the
// report on the caller's screen and in the log, the secret in neither.
TEST(Gateway, SetUpFaultsEndBeforeAnyCall) {
    Hosted h("tag=XA name=\"Xanadu BBS\" port=PORT\n");
    kvtest::WriteFileBytes(h.bbs + "/chain.txt", WwivChain("Dot"));
    WriteSecret(h.bbs + "/empty.secret", "\n");
    WriteSecret(h.bbs + "/control.secret", "hush\x01hush\n");
    WriteSecret(h.bbs + "/long.secret", "hush" + std::string(61, 'h') + "\n");
    kvtest::WriteFileBytes(h.bbs + "/open.secret", "hush-hush\n");
    ::chmod((h.bbs + "/open.secret").c_str(), 0644);
    const std::string address = h.server.Address();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string report;
    };
    const Case cases[] = {
        {{"--connect", "nowhere"}, 22, "fatal I/O error 22 (--connect nowhere: not HOST:PORT): Invalid argument"},
        {{"--connect", address, "--secret-file", "missing.secret"},
         2,
         "fatal I/O error 2 (open missing.secret): No such file or directory"},
        {{"--connect", address, "--secret-file", "open.secret"},
         13,
         "fatal I/O error 13 (open.secret can be read by every account: chmod o-r it): Permission denied"},
        {{"--connect", address, "--secret-file", "empty.secret"},
         22,
         "fatal I/O error 22 (empty.secret holds no secret): Invalid argument"},
        {{"--connect", address, "--secret-file", "control.secret"},
         22,
         "fatal I/O error 22 (the game server's secret can't be sent: a control byte in the client user): "
         "Invalid argument"},
        {{"--connect", address, "--secret-file", "long.secret"},
         22,
         "fatal I/O error 22 (the game server's secret can't be sent: the client user is longer than 64 bytes): "
         "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const std::string log = h.bbs + "/fault.log";
        std::filesystem::remove(log);
        PtySession p(PtyOptions()
                         .Args(c.args)
                         .Dir(h.bbs)
                         .Env({"KORVASH_COM=stdio", "KORVASH_DROPFILE=" + h.bbs + "/chain.txt"})
                         .StderrTo(log));
        EXPECT_EQ(p.WaitExit(), c.code);
        EXPECT_EQ(kvtest::ReadFileBytes(log), "korvash: " + c.report + "\n");
        EXPECT_NE(p.Output().find("korvash: " + c.report + "\r\n"), std::string::npos) << p.Output();
        EXPECT_EQ(p.Output().find("hush"), std::string::npos) << p.Output();
    }
    EXPECT_FALSE(h.server.ServeOne(0)) << "a call reached the server";
}

// The caller's end of a TCP connection whose other end the host's child
// inherits.
struct SocketCaller {
    kvtest::TcpPair ends{true};
    std::string output;
    std::size_t mark = 0;

    void Send(const std::string& bytes) { kvtest::SendAll(ends.caller, bytes); }
    bool WaitFor(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (const std::size_t at = output.find(text, mark); at != std::string::npos) {
                mark = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            pollfd p{ends.caller, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(ends.caller, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<std::size_t>(n));
        }
    }
};

// WWIV 5's socket mode: the chain line through /bin/bash -c with wwivd's
// own stdin and stdout, the caller's socket inherited and named before
// the wrapper. The caller's telnet negotiation never reaches the server,
// and a byte FFh goes both ways, doubled on the caller's line alone.
TEST(Gateway, WwivSocketModeSpeaksTelnetToTheCaller) {
    Hosted h("tag=XA name=\"Xanadu BBS\" port=PORT\n");
    SocketCaller caller;
    const std::string door32 = h.root + "/wwiv/e/2/temp/door32.sys";
    std::filesystem::create_directories(h.root + "/wwiv/e/2/temp");
    kvtest::WriteFileBytes(door32, "0\n" + std::to_string(caller.ends.door) +
                                       "\n38400\nWWIV 5.9.0.3683\n12\nSam Real\nSOCKET SAM\n30\n3600\n1\n2\n");
    const std::string prefix = "B) Filename     : ";
    std::string line = h.Moved(kvtest::ReadmeBlock(prefix + "KORVASH_COM=fd:%H /srv/bbs/doors/korvash/connect-node"));
    ASSERT_FALSE(line.empty());
    line = line.substr(prefix.size(), line.find('\n') - prefix.size());
    line = ReplaceAll(ReplaceAll(ReplaceAll(line, "%H", std::to_string(caller.ends.door)), "%E", door32), "%N", "2");
    PtySession wwivd(PtyOptions().Program("/bin/bash").Args({"-c", line}).Dir(h.root + "/wwiv").Env({"-HOME"}));
    ::close(caller.ends.door);
    caller.ends.door = -1;
    ASSERT_TRUE(h.server.ServeOne());
    // IAC WILL NAWS, then the size in a subnegotiation.
    caller.Send("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s);
    ASSERT_TRUE(caller.WaitFor("guts for this kid? ")) << caller.output;
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor("Punk? \""));
    caller.Send("Ff\xff\xffGang\r");
    ASSERT_TRUE(caller.WaitFor("Ff\xff\xffGang")) << caller.output;
    ASSERT_TRUE(caller.WaitFor("] ?"));
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor("Press <"));
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor("View the ANSI Screen? "));
    caller.Send("n");
    ASSERT_TRUE(caller.WaitFor("Quit Korvash"));
    caller.Send("0");
    ASSERT_TRUE(caller.WaitFor("Now Returning You to : "));
    caller.Send("\r");
    EXPECT_EQ(wwivd.WaitExit(), 0);
    EXPECT_EQ(h.server.WaitExit(), 0);
    EXPECT_EQ(wwivd.Output(), "");
    ASSERT_EQ(kvtest::ReadGangFile().size(), 1u);
    EXPECT_EQ(kvtest::ReadGangFile()[0].leaderName, "[XA]SOCKET SAM");
    EXPECT_EQ(kvtest::ReadGangFile()[0].gangName, "Ff\xffGang");
    // A socket has no size to give: the server is told 80 x 24.
    EXPECT_NE(h.server.Log().find("left (exit code 0, window 80 x 24)"), std::string::npos) << h.server.Log();
}

TEST(Gateway, CommandLineNamesTheServerTagAndSecretFile) {
    struct Case {
        std::vector<std::string> args;
        kv::GatewayOptions want;
        std::string fault;
    };
    const Case cases[] = {
        {{"--connect", "127.0.0.1:5601"}, {"127.0.0.1", "5601", "", ""}, ""},
        {{"--connect", "game.example.org:6000", "--secret-file", "/bbs/s", "--tag", "xb"},
         {"game.example.org", "6000", "xb", "/bbs/s"},
         ""},
        {{"--connect", "[::1]:5601", "--tag", "XB2"}, {"[::1]", "5601", "XB2", ""}, ""},
        {{"--connect"}, {}, "--connect needs HOST:PORT"},
        {{"--connect", "127.0.0.1"}, {}, "--connect 127.0.0.1: not HOST:PORT"},
        {{"--connect", ":5601"}, {}, "--connect :5601: not HOST:PORT"},
        {{"--connect", "host:0"}, {}, "--connect host:0: the port is not a number from 1 to 65535"},
        {{"--connect", "host:65536"}, {}, "--connect host:65536: the port is not a number from 1 to 65535"},
        {{"--connect", "host:56x"}, {}, "--connect host:56x: the port is not a number from 1 to 65535"},
        {{"--connect", "::1:5601"}, {}, "--connect ::1:5601: an IPv6 address goes in brackets, as in [::1]:5601"},
        {{"--connect", "h:1", "--tag"}, {}, "--tag needs a value"},
        {{"--connect", "h:1", "--tag", "[XB]"}, {}, "--tag: 1 to 8 letters or digits"},
        {{"--connect", "h:1", "--tag", "TOOLONGTAG"}, {}, "--tag: 1 to 8 letters or digits"},
        // The secret itself is never taken from a command line, nor shown.
        {{"--connect", "h:1", "--secret", "hunter2"}, {}, "unknown switch --secret (--tag TAG, --secret-file FILE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const kv::GatewayArgs got = kv::ParseGatewayArgs(c.args);
        EXPECT_EQ(got.fault, c.fault);
        ASSERT_EQ(got.options.has_value(), c.fault.empty());
        if (!got.options) continue;
        EXPECT_EQ(got.options->host, c.want.host);
        EXPECT_EQ(got.options->port, c.want.port);
        EXPECT_EQ(got.options->tag, c.want.tag);
        EXPECT_EQ(got.options->secretFile, c.want.secretFile);
    }
}

TEST(Gateway, HandshakeComesFromTheDropFile) {
    const auto drop = [](const char* alias, int ansi, const char* baud) {
        kv::DropFileInfo d;
        d.callerName = alias;
        d.ansiFlag = static_cast<std::int16_t>(ansi);
        d.baudText = baud;
        return d;
    };
    struct Case {
        kv::DropFileInfo drop;
        bool utf8;
        const char* tag;
        const char* secret;
        kv::RloginHandshake want;
    };
    const Case cases[] = {
        {drop("Ace", 1, "38400"), false, "", "", {"", "Ace", "ansi", "38400"}},
        {drop("Ace", 1, "115200"), true, "XB", "s3cr3t", {"s3cr3t", "[XB]Ace", "ansi-utf8", "115200"}},
        {drop("Dee Dumb", 0, "KB"), false, "", "", {"", "Dee Dumb", "dumb", "38400"}},
        {drop("Dee Dumb", 0, "2400 BAUD"), true, "", "", {"", "Dee Dumb", "dumb", "2400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.serverUser + " " + c.want.terminalType);
        const kv::RloginHandshake hs = kv::GatewayHandshake(c.drop, c.utf8, c.tag, c.secret);
        EXPECT_EQ(hs.clientUser, c.want.clientUser);
        EXPECT_EQ(hs.serverUser, c.want.serverUser);
        EXPECT_EQ(hs.terminalType, c.want.terminalType);
        EXPECT_EQ(hs.speed, c.want.speed);
    }
}

}  // namespace
