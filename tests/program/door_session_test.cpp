// The door as a real process on a pty, started as a BBS host starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "door/base/errors.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

using kvtest::PtyOptions;
using kvtest::PtySession;

struct Game {
    kvtest::ScopedGameDir dir;
    std::string errPath = dir.path() + "/stderr.txt";

    explicit Game(bool remote = true, int security = 10, bool config = true) {
        if (config) kvtest::WriteConfigFile(kvtest::DefaultConfig());
        kvtest::InstallDisplayFiles();
        kvtest::ChainValues v;
        v.remote = remote;
        if (!remote) v.speed = "KB";
        v.securityLevel = security;
        kvtest::WriteChainFile(v);
    }
    // The caller on the pty (stdio), stderr kept apart, no console.
    PtyOptions Remote(std::vector<std::string> args = {}) const {
        return PtyOptions().Dir(dir.path()).Args(std::move(args)).StderrTo(errPath);
    }
    std::string Stderr() const { return kvtest::ReadFileBytes(errPath); }
};

bool Restored(const termios& t) { return (t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG); }

// The readers drop one key of local type-ahead, so on a local call a key
// goes in only once the reader has surely started.
void Key(PtySession& p, bool local, const std::string& keys) {
    if (local) p.Drain(80);
    p.Send(keys);
}

void Enrol(PtySession& p, const std::string& gang, bool local) {
    ASSERT_TRUE(p.WaitFor("guts for this kid? "));
    Key(p, local, "y");
    ASSERT_TRUE(p.WaitFor("Punk? \""));
    Key(p, local, gang + "\r");
    ASSERT_TRUE(p.WaitFor("] ?"));
    Key(p, local, "y");
    ASSERT_TRUE(p.WaitFor("Welcome to the Streets Kid!"));
    ASSERT_TRUE(p.WaitFor("Press <"));
    Key(p, local, "\r");
}

TEST(DoorSession, LocalCallEnrolsPlaysAndComesBackToTheSameGang) {
    Game g(false);
    {
        PtySession p(PtyOptions().Dir(g.dir.path()));
        Enrol(p, "Night Owls", true);
        ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
        Key(p, true, "n");
        ASSERT_TRUE(p.WaitFor("Quit Korvash"));
        Key(p, true, "0");
        ASSERT_TRUE(p.WaitFor("Now Returning You to : "));
        EXPECT_EQ(p.WaitExit(), 0);
        EXPECT_TRUE(Restored(p.SlaveModes()));
    }
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT").size(), 2u * 423u);
    EXPECT_TRUE(kvtest::FileExists("KORSCORE.ANS"));
    {
        PtySession p(PtyOptions().Dir(g.dir.path()));
        ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
        EXPECT_EQ(p.Output().find("guts"), std::string::npos);
        Key(p, true, "n");
        ASSERT_TRUE(p.WaitFor("Quit Korvash"));
        Key(p, true, "0");
        EXPECT_EQ(p.WaitExit(), 0);
    }
    EXPECT_EQ(kvtest::ReadGangFile().size(), 1u);
}

TEST(DoorSession, LocalKeyboardClosedIsADroppedLine) {
    Game g(false);
    PtySession p(PtyOptions().Dir(g.dir.path()).StderrTo(g.errPath));
    ASSERT_TRUE(p.WaitFor("guts for this kid? "));
    p.Send("\x04");  // nothing: raw mode has no end-of-file key
    p.Drain(100);
    p.CloseMaster();
    const int code = p.WaitExit();
    EXPECT_TRUE(code == kv::kErrHangup || code == EIO || code == kv::kErrReadPastEnd) << code;
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT").size(), 0u);
}

TEST(DoorSession, MissingDropFileIsFatalAndSendsNothing) {
    Game g;
    std::remove("CHAIN.TXT");
    PtySession p(g.Remote());
    EXPECT_EQ(p.WaitExit(), ENOENT);
    EXPECT_EQ(p.Output(), "");
    EXPECT_NE(g.Stderr().find("fatal I/O error 2 "), std::string::npos) << g.Stderr();
}

TEST(DoorSession, WordOnANumericDropFileLineIsFatal106) {
    Game g;
    std::string chain = kvtest::ChainText({});
    chain.replace(chain.find("\r\n10\r\n") + 2, 2, "ten");  // the security level
    kvtest::WriteFileBytes("CHAIN.TXT", chain);
    PtySession p(g.Remote());
    EXPECT_EQ(p.WaitExit(), kv::kErrBadNumericFormat);
    EXPECT_EQ(p.Output(), "");
    EXPECT_NE(g.Stderr().find("106"), std::string::npos);
}

TEST(DoorSession, MissingConfigurationGoesToTheLocalScreenOnly) {
    Game g(true, 10, false);
    PtySession p(g.Remote());
    EXPECT_EQ(p.WaitExit(), 1);
    EXPECT_EQ(p.Output(), "");
    EXPECT_EQ(g.Stderr(), "The Configuration File Is Missing!\r\n");
}

TEST(DoorSession, ShortConfigurationIsFatal) {
    Game g;
    kvtest::WriteFileBytes("CONFIG.KOR", std::string(675, '\0'));
    PtySession p(g.Remote());
    EXPECT_EQ(p.WaitExit(), kv::kErrReadPastEnd);
    EXPECT_EQ(p.Output(), "");
}

TEST(DoorSession, PurgeUsageReachesTheCaller) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/purge"}, {"/PURGE", "four"}}) {
        Game g;
        kvtest::WriteGangFile({kvtest::NewGang("Sharks", "Somebody")});
        const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
        PtySession p(g.Remote(args));
        ASSERT_TRUE(p.WaitFor(" Invalid Parameter Type : KORVASH /[param] usage:\r\n"));
        ASSERT_TRUE(p.WaitFor("will purge game #4\r\n"));
        ASSERT_TRUE(p.WaitFor("Press <"));
        p.Send("x\r");
        EXPECT_EQ(p.WaitExit(), 1);
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    }
}

TEST(DoorSession, EditorRefusedBelow255) {
    Game g(true, 254);
    PtySession p(g.Remote({"/EDIT"}));
    ASSERT_TRUE(p.WaitFor("You Cannot Access the Game Editor.\r\nYour Security Level Is Too Low.\r\n"));
    ASSERT_TRUE(p.WaitFor("Press <"));
    p.Send("\r");
    EXPECT_EQ(p.WaitExit(), 1);
}

TEST(DoorSession, StatIsASwitchAndStatsIsNot) {
    {
        Game g;
        kvtest::WriteGangFile({kvtest::NewGang("Sharks", "Somebody")});
        PtySession p(g.Remote({"/stat"}));
        p.Drain(300);
        for (int i = 0; i < 10 && kill(p.pid(), 0) == 0; ++i) {
            p.Send("\r");
            p.Drain(50);
        }
        EXPECT_EQ(p.WaitExit(), 1);
        EXPECT_EQ(p.Output().find("guts"), std::string::npos);
    }
    {
        Game g;
        PtySession p(g.Remote({"/STATS"}));
        EXPECT_TRUE(p.WaitFor("guts for this kid? "));
        p.Send("n");
        ASSERT_TRUE(p.WaitFor("Press <"));
        p.Send("\r");
        EXPECT_EQ(p.WaitExit(), 1);  // refused enrolment
    }
}

// A hang-up is the normal end of many calls: one plain line in the node's
// log, no "fatal", the exit code of the signal.
TEST(DoorSession, HangupAtAPromptEndsTheCallAndRestoresTheTerminal) {
    for (int sig : {SIGHUP, SIGTERM}) {
        Game g;
        PtySession p(g.Remote());
        ASSERT_TRUE(p.WaitFor("guts for this kid? "));
        EXPECT_FALSE(p.SlaveModes().c_lflag & ECHO);  // raw while it runs
        p.Signal(sig);
        EXPECT_EQ(p.WaitExit(), sig == SIGHUP ? kv::kErrHangup : kv::kErrTerminated);
        EXPECT_TRUE(Restored(p.SlaveModes()));
        EXPECT_EQ(g.Stderr(), sig == SIGHUP ? "korvash: the caller hung up; no gang was in play\n"
                                            : "korvash: the host ended the call (SIGTERM); no gang was in play\n");
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT").size(), 0u);  // nothing half written
    }
}

// A caller who hangs up in the main menu keeps what the call gave the gang
// (here a new day's turns): it is saved on the way out, and the log says so.
TEST(DoorSession, HangupInTheMenuSavesTheGang) {
    Game g;
    kv::GangRecord gang = kvtest::NewGang("Hang Crew", "Test Caller");
    gang.turnsLeft = 0;
    gang.lastPlayDay = 0;
    kvtest::WriteGangFile({gang});
    PtySession p(g.Remote());
    ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
    p.Send("n");
    ASSERT_TRUE(p.WaitFor("Quit Korvash"));
    p.Drain(100);
    p.Hangup();
    EXPECT_EQ(p.WaitExit(), kv::kErrHangup);
    // The default configuration names bulletin copies in a folder that is
    // not there: with no console, the warnings are in the log, in words.
    const std::string err = g.Stderr();
    EXPECT_NE(err.find("korvash: can't write /srv/bbs/bulletins/KORSCORE.ANS (error 2: No such file or directory)\n"),
              std::string::npos)
        << err;
    const std::string last = "korvash: the caller hung up; the gang was saved\n";
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), last.size())), last) << err;
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 1u);
    EXPECT_EQ(gangs[0].turnsLeft, kvtest::DefaultConfig().turnsPerDay);
}

// A FIFO, a device or a folder where a game file, the drop file or a display
// file belongs is refused at once with a clear line; a FIFO used to hold the
// node for good (the open waited for a writer, deaf to every signal).
TEST(DoorSession, FilesThatAreNotPlainFilesAreRefused) {
    struct Case {
        const char* name;
        bool folder;
        const char* kind;
        bool inMenu;  // reached from the main menu ("3", the documentation)
    };
    const Case cases[] = {
        {"CHAIN.TXT", false, "a FIFO", false},
        {"CONFIG.KOR", false, "a FIFO", false},
        {"CHAIN.TXT", true, "a folder", false},
        {"KORVASH.DOC", false, "a FIFO", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + c.kind);
        Game g;
        kvtest::WriteGangFile({kvtest::NewGang("Pipe Crew", "Test Caller")});
        ::unlink(c.name);
        ASSERT_EQ(c.folder ? ::mkdir(c.name, 0755) : ::mkfifo(c.name, 0644), 0);
        PtySession p(g.Remote());
        if (c.inMenu) {
            ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
            p.Send("n");
            ASSERT_TRUE(p.WaitFor("Quit Korvash"));
            p.Send("3");
        }
        EXPECT_EQ(p.WaitExit(3000), EINVAL);
        const std::string err = g.Stderr();
        EXPECT_NE(err.find(std::string("korvash: fatal I/O error 22 (open ") + c.name + ": " + c.kind +
                           ", not a plain file): Invalid argument\n"),
                  std::string::npos)
            << err;
    }
}

TEST(DoorSession, HostClosingTheLineIsADroppedLine) {
    Game g;
    PtySession p(g.Remote());
    ASSERT_TRUE(p.WaitFor("guts for this kid? "));
    p.CloseMaster();
    const int code = p.WaitExit();
    EXPECT_GT(code, 1);
    EXPECT_LT(code, 256);
}

TEST(DoorSession, CallerInputIsCleanedUp) {
    // Telnet-style Enter (CR LF), an arrow key and a bell in the gang name.
    Game g;
    PtySession p(g.Remote());
    ASSERT_TRUE(p.WaitFor("guts for this kid? "));
    p.Send("y");
    ASSERT_TRUE(p.WaitFor("Punk? \""));
    p.Send("Ro\x1b[Ac\x07ks\x7f\x7fks\r\n");
    ASSERT_TRUE(p.WaitFor("] ?"));
    EXPECT_NE(p.Output().find("[\x1b[1;31;40mRocks\x1b[1;36;40m]"), std::string::npos);
    p.Hangup();
    EXPECT_EQ(p.WaitExit(), kv::kErrHangup);
}

// A second pty stands in for the serial device: KORVASH_COM names it with
// %d, and CHAIN.TXT's port number fills it in.
TEST(DoorSession, SerialDevicePathWithConsoleMirror) {
    Game g;
    // Port 0 would mean a local call, so skip a pty numbered 0.
    int spare = -1;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    if (std::string(::ptsname(master)).ends_with("/0")) {
        spare = master;
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
    }
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    const std::string number = slave.substr(slave.rfind('/') + 1);
    kvtest::ChainValues v;
    v.comPort = std::stoi(number);
    kvtest::WriteChainFile(v);
    kvtest::WriteGangFile({kvtest::NewGang("Sharks", "Somebody")});

    PtySession p(PtyOptions()
                     .Dir(g.dir.path())
                     .Args({"/PURGE"})
                     .Env({"KORVASH_COM=" + slave.substr(0, slave.rfind('/') + 1) + "%d", "LANG=C.UTF-8", "-LC_ALL",
                           "-LC_CTYPE"}));
    std::string remote;
    const auto readRemote = [&](const std::string& until) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (remote.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd pf{master, POLLIN, 0};
            if (::poll(&pf, 1, 50) > 0) {
                char buf[512];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) remote.append(buf, static_cast<std::size_t>(n));
                // Until the door opens the device the master reports a
                // hang-up at once; don't spin through the deadline.
                else ::usleep(10000);
            }
        }
        return remote.find(until) != std::string::npos;
    };
    ASSERT_TRUE(readRemote("Press <"));
    EXPECT_TRUE(p.WaitFor(" Invalid Parameter Type"));  // the console mirrors it
    EXPECT_TRUE(p.WaitFor("Press <"));
    ASSERT_EQ(::write(master, "\r", 1), 1);  // the caller's Enter ends the pause
    EXPECT_EQ(p.WaitExit(), 1);
    EXPECT_NE(remote.find(" Invalid Parameter Type"), std::string::npos);
    ::close(master);
    if (spare >= 0) ::close(spare);
}

TEST(DoorSession, ConsoleShowsCp437AsUtf8AndTheLineGetsBytes) {
    // A gang name with a CP437 byte, read back on the scoreboard switch.
    Game g(false);
    kvtest::WriteGangFile({kvtest::NewGang("Caf\x82 Boys", "Test Caller")});
    PtySession p(PtyOptions().Dir(g.dir.path()).Env({"LANG=C.UTF-8", "-LC_ALL", "-LC_CTYPE"}));
    ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
    Key(p, true, "n");
    ASSERT_TRUE(p.WaitFor("Quit Korvash"));
    Key(p, true, "5");  // the status screen names the gang
    EXPECT_TRUE(p.WaitFor("Caf\u00e9 Boys"));
    EXPECT_EQ(p.Output().find("Caf\x82"), std::string::npos);
    p.Hangup();
    EXPECT_EQ(p.WaitExit(), kv::kErrHangup);
}

}  // namespace

namespace {

long CpuTicks(pid_t pid) {
    const std::string stat = kvtest::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = stat.rfind(')') + 2;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    for (int field = 3; field < 14; ++field) at = stat.find(' ', at) + 1;
    const long utime = std::strtol(stat.c_str() + at, nullptr, 10);
    const long stime = std::strtol(stat.c_str() + stat.find(' ', at) + 1, nullptr, 10);
    return utime + stime;
}

TEST(DoorSession, WaitingForAKeyCostsNoCpu) {
    for (bool local : {true, false}) {
        Game g(!local);
        PtySession p(local ? PtyOptions().Dir(g.dir.path()) : g.Remote());
        ASSERT_TRUE(p.WaitFor("guts for this kid? "));
        const long before = CpuTicks(p.pid());
        p.Drain(1000);
        EXPECT_LE(CpuTicks(p.pid()) - before, 2) << (local ? "local" : "remote");  // ticks of 10 ms
        p.Hangup();
        EXPECT_EQ(p.WaitExit(), kv::kErrHangup);
    }
}

}  // namespace
