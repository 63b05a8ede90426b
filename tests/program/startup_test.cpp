// The whole door in-process on fake channels: start-up order, the switch
// table and the play path's exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/platform/locks.h"
#include "door/platform/terminal_channels.h"
#include "door/program/settings_env.h"
#include "door/program/startup.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

// Fixture for a run with scripted input and captured output: a fresh game directory, a session on
// fake channels, and a log the openers write to. Run hands all three to kv::RunDoor, so a test
// reads from `opened` how far start-up got and from `t.io` what was shown. `dir` stands first, so
// it exists before the session and outlives it.
struct Door {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t{true, true};
    std::vector<std::string> opened;  // start-up steps seen by the openers

    // In order: the console, the caller's line, the end of the call. The second one logs the
    // session's localMode as it stands when called, so "remote" also shows that the mode was
    // settled by then. The lambdas hold `this`, so the Door has to outlive the run.
    kv::DeviceOpeners Openers() {
        return {[this] { opened.push_back("console"); },
                [this](kv::Session& s) { opened.push_back(s.localMode ? "local" : "remote"); },
                [this] { opened.push_back("end"); }};
    }
    int Run(std::vector<std::string> args) { return kv::RunDoor(t.s, args, Openers()); }
    // Writes the configuration and the chain file but no gang file; a test that needs a gang
    // writes one afterwards. The default level of 10 is far below the 255 the editor asks for.
    void Install(bool remote = true, int security = 10) {
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        kvtest::ChainValues v;
        v.remote = remote;
        v.securityLevel = security;
        kvtest::WriteChainFile(v);
    }
};

TEST(Startup, MissingConfigurationEndsBeforeAnythingOpens) {
    Door d;
    kvtest::ChainValues v;
    kvtest::WriteChainFile(v);
    // Marked as remote, so the empty remoteOut below shows that the message goes to the console
    // alone even when the session is not local.
    d.t.s.localMode = false;
    EXPECT_EQ(d.Run({}), 1);
    EXPECT_TRUE(d.opened.empty());
    EXPECT_EQ(d.t.io.consoleOut, "The Configuration File Is Missing!\r\n");
    EXPECT_TRUE(d.t.io.remoteOut.empty());
    // Not a game directory: the call leaves nothing behind in it.
    for (const char* made : {"KORVASH.DAT", "CONFIG.LCK", "KORVASH.LCK"})
        EXPECT_FALSE(kvtest::FileExists(made)) << made;
}

TEST(Startup, ShortConfigurationIsFatal) {
    Door d;
    // The file exists but is too short, so the run gets past the missing-file exit, which returns
    // 1, and must throw instead. The empty log then shows that the configuration is read before
    // the console opens.
    kvtest::WriteFileBytes("CONFIG.KOR", std::string(338, '\0'));
    EXPECT_THROW(d.Run({}), kv::FatalIoError);
    EXPECT_TRUE(d.opened.empty());
}

TEST(Startup, MissingDropFileIsFatalAfterTheConsoleOpens) {
    Door d;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    EXPECT_THROW(d.Run({}), kv::FatalIoError);
    // The caller's line is not in the log: it can open only once the drop file has been read.
    // "end" is missing too, as the throw comes before there is a call to end.
    EXPECT_EQ(d.opened, std::vector<std::string>{"console"});
    EXPECT_TRUE(kvtest::FileExists("KORVASH.DAT"));  // made before the drop file was read
    EXPECT_TRUE(d.t.io.remoteOut.empty());
}

TEST(Startup, ExistingGangFileIsNotEmptied) {
    Door d;
    d.Install();
    kvtest::WriteGangFile({kvtest::NewGang("Sharks", "Test Caller")});
    // Compared as raw bytes, so a file that was emptied or written anew with other contents is
    // caught without relying on the record reader.
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    d.t.io.remoteIn = "\r";  // the /PURGE usage pause
    EXPECT_EQ(d.Run({"/PURGE"}), 1);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    // No "end" here: the usage exit returns 1 without calling the third opener, unlike a call that
    // breaks off in play.
    EXPECT_EQ(d.opened, (std::vector<std::string>{"console", "remote"}));
}

TEST(Startup, PurgeUsageForAMissingOrWordArgument) {
    // No argument, a word, a number with a letter after it, and an empty string. "4x" must fail as
    // a whole instead of being taken as game 4. The mixed spellings of the switch also show that
    // case does not matter.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/PURGE"}, {"/purge", "four"}, {"/Purge", "4x"}, {"/PURGE", ""}}) {
        Door d;
        d.Install();
        d.t.io.remoteIn = "x\r";
        EXPECT_EQ(d.Run(args), 1);
        const std::string& seen = d.t.io.remoteOut;
        EXPECT_NE(seen.find("\x1b[0;37;40m \r\n Invalid Parameter Type : KORVASH /[param] usage:\r\n \r\n"
                            "                 /purge [acct. #]\r\n                 /purge [MUST BE INTEGER]\r\n \r\n"
                            "            i.e. /purge 4\r\n                    will purge game #4\r\n \r\n"),
                  std::string::npos)
            << args.size();
        EXPECT_NE(seen.find("Press <"), std::string::npos);
    }
}

TEST(Startup, EditorRefusedBelowLevel255) {
    Door d;
    // 254 is the highest level that is still refused.
    d.Install(true, 254);
    d.t.io.remoteIn = "\r";
    EXPECT_EQ(d.Run({"/edit"}), 1);
    // 72 is the length of the expected text: 36 + 33 + 3 bytes with the line ends. Cutting from
    // position 0 also demands that nothing is sent before the refusal.
    EXPECT_EQ(d.t.io.remoteOut.substr(0, 72),
              "You Cannot Access the Game Editor.\r\nYour Security Level Is Too Low.\r\n \r\n");
}

TEST(Startup, SwitchesAreWholeWordsAfterUpperCasing) {
    // /STATS, -STAT and /MENUS are not switches: they start the play path,
    // which here meets the end of the scripted caller at its first question.
    for (const char* arg : {"/STATS", "-STAT", "/MENUS", "STAT"}) {
        Door d;
        d.Install();
        EXPECT_THROW(d.Run({arg}), kv::FatalIoError) << arg;
        // An unknown word must not get the usage text either; it is passed over and play begins.
        EXPECT_EQ(d.t.io.remoteOut.find("Invalid Parameter"), std::string::npos);
    }
}

TEST(Startup, FatalCodesAreNeverTheGamesOwn) {
    // Codes 0 and 1 are what the door returns for a normal end and for its own early exits, so a
    // fatal error carrying either number is mapped to another one. Others, such as 2 and the
    // hang-up's 129, pass through unchanged.
    EXPECT_EQ(kv::FatalExitCode(2), 2);
    EXPECT_EQ(kv::FatalExitCode(kv::kErrHangup), 129);
    EXPECT_EQ(kv::FatalExitCode(1), kv::kErrNotPermitted);
    EXPECT_EQ(kv::FatalExitCode(0), kv::kErrReadPastEnd);
    EXPECT_NE(kv::FatalReport(106, "x").find("106"), std::string::npos);
}

// The environment of one case of the reader's table.
const std::map<std::string, std::string>* g_env = nullptr;
// Behaves like getenv: null for a name that is not in the map, "" for one set to nothing, so the
// table can tell the two apart. g_env must point at a live map before the call, and the returned
// pointer is good only as long as that map is.
const char* FakeEnv(const char* name) {
    const auto it = g_env->find(name);
    return it == g_env->end() ? nullptr : it->second.c_str();
}

TEST(Startup, SettingsAreReadFromTheEnvironmentOnce) {
    using std::chrono::milliseconds;
    // Starts from default Settings and applies the change, so a row names only the fields that
    // should differ from the defaults.
    const auto with = [](auto change) {
        kv::Settings v;
        change(v);
        return v;
    };
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        kv::Settings expected;
    };
    const Case cases[] = {
        {"unset", {}, kv::Settings{}},
        {"empty",
         {{"KORVASH_COM", ""},
          {"KORVASH_CONSOLE", ""},
          {"KORVASH_DROPFILE", ""},
          {"KORVASH_ENCODING", ""},
          {"KORVASH_LOCK_WAIT_MS", ""},
          {"KORVASH_HTML", ""},
          {"LANG", ""}},
         with([](kv::Settings& v) {
             v.com = "";  // kept: the channels refuse an empty line name
             v.console = "";
             v.encoding = "";
         })},
        {"stdio and none",
         {{"KORVASH_COM", "stdio"}, {"KORVASH_CONSOLE", "none"}, {"KORVASH_ENCODING", "cp437"}},
         with([](kv::Settings& v) {
             v.com = "stdio";
             v.console = "none";
             v.encoding = "cp437";
         })},
        {"a descriptor, a named console, UTF-8",
         {{"KORVASH_COM", "fd:3"}, {"KORVASH_CONSOLE", "/tmp/sysop.fifo"}, {"KORVASH_ENCODING", "utf8"}},
         with([](kv::Settings& v) {
             v.com = "fd:3";
             v.console = "/tmp/sysop.fifo";
             v.encoding = "utf8";
         })},
        {"a device, a drop file, a page copy",
         {{"KORVASH_COM", "/dev/ttyS%d"},
          {"KORVASH_DROPFILE", "/bbs/node3/DOOR32.SYS"},
          {"KORVASH_HTML", "/var/www/scores.html"}},
         with([](kv::Settings& v) {
             v.com = "/dev/ttyS%d";
             v.dropFile = "/bbs/node3/DOOR32.SYS";
             v.html = "/var/www/scores.html";
         })},
        {"lock wait 300", {{"KORVASH_LOCK_WAIT_MS", "300"}}, with([](kv::Settings& v) {
             v.lockWait = milliseconds(300);
         })},
        {"lock wait 0: one attempt", {{"KORVASH_LOCK_WAIT_MS", "0"}}, with([](kv::Settings& v) {
             // Zero is a value of its own and must not be mistaken for "not set".
             v.lockWait = milliseconds(0);
         })},
        {"lock wait of an hour", {{"KORVASH_LOCK_WAIT_MS", "3600000"}}, with([](kv::Settings& v) {
             // The largest wait accepted. One millisecond more, in a row below, gives the default
             // again; it is not cut down to the hour.
             v.lockWait = milliseconds(3600000);
         })},
        {"lock wait a word", {{"KORVASH_LOCK_WAIT_MS", "soon"}}, kv::Settings{}},
        {"lock wait with a unit", {{"KORVASH_LOCK_WAIT_MS", "300ms"}}, kv::Settings{}},
        {"lock wait negative", {{"KORVASH_LOCK_WAIT_MS", "-5"}}, kv::Settings{}},
        {"lock wait over an hour", {{"KORVASH_LOCK_WAIT_MS", "3600001"}}, kv::Settings{}},
        {"lock wait beyond 64 bits", {{"KORVASH_LOCK_WAIT_MS", "99999999999999999999"}}, kv::Settings{}},
        {"a UTF-8 locale", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "de_DE.utf8"}}, with([](kv::Settings& v) {
             v.localeUtf8 = true;
         })},
        {"a locale of another set", {{"LANG", "en_US.ISO-8859-1"}}, kv::Settings{}},
        {"the C locale", {{"LC_CTYPE", "C"}, {"LANG", "en_US.ISO-8859-1"}}, with([](kv::Settings& v) {
             // LC_CTYPE outranks LANG: the same LANG alone, in the row above, leaves localePlain
             // false.
             v.localePlain = true;
         })},
        {"POSIX", {{"LC_ALL", "POSIX"}}, with([](kv::Settings& v) { v.localePlain = true; })},
        {"console encoding, idle limit",
         {{"KORVASH_CONSOLE_ENCODING", "cp437"}, {"KORVASH_IDLE_MINUTES", "15"}, {"LANG", "C.UTF-8"}},
         with([](kv::Settings& v) {
             v.consoleEncoding = "cp437";
             v.idleLimit = std::chrono::minutes(15);
             v.localeUtf8 = true;
             // C.UTF-8 sets both flags; they do not exclude each other.
             v.localePlain = true;
         })},
        {"idle limit a word", {{"KORVASH_IDLE_MINUTES", "soon"}, {"LANG", "C"}}, with([](kv::Settings& v) {
             v.localePlain = true;
         })},
        {"idle limit over a day", {{"KORVASH_IDLE_MINUTES", "1441"}, {"LANG", "C"}}, with([](kv::Settings& v) {
             // 1441 is one minute more than the 24 * 60 of a day, so the idle limit stays at its
             // default.
             v.localePlain = true;
         })},
        {"a game server's secret", {{"KORVASH_SECRET", "s3cr3t"}, {"LANG", "C"}}, with([](kv::Settings& v) {
             v.secret = "s3cr3t";
             v.localePlain = true;
         })},
    };
    for (const Case& c : cases) {
        g_env = &c.env;
        const kv::Settings got = kv::SettingsFromEnvironment(FakeEnv);
        EXPECT_EQ(got.com, c.expected.com) << c.what;
        EXPECT_EQ(got.console, c.expected.console) << c.what;
        EXPECT_EQ(got.dropFile, c.expected.dropFile) << c.what;
        EXPECT_EQ(got.encoding, c.expected.encoding) << c.what;
        EXPECT_EQ(got.lockWait.count(), c.expected.lockWait.count()) << c.what;
        EXPECT_EQ(got.html, c.expected.html) << c.what;
        EXPECT_EQ(got.localeUtf8, c.expected.localeUtf8) << c.what;
        // Where no locale is set at all, none names a character set.
        const bool noLocale = std::none_of(c.env.begin(), c.env.end(), [](const auto& kv) {
            return (kv.first == "LC_ALL" || kv.first == "LC_CTYPE" || kv.first == "LANG") && !kv.second.empty();
        });
        // Rows without a locale, such as "lock wait 300", get their true from noLocale; rows that
        // do set one must state the flag themselves.
        EXPECT_EQ(got.localePlain, c.expected.localePlain || noLocale) << c.what;
        EXPECT_EQ(got.consoleEncoding, c.expected.consoleEncoding) << c.what;
        EXPECT_EQ(got.idleLimit.count(), c.expected.idleLimit.count()) << c.what;
        EXPECT_EQ(got.secret, c.expected.secret) << c.what;
    }
    // The maps belong to `cases` and go away with this test, so the pointer must not outlive them.
    g_env = nullptr;
}

// main's way out of the door, on the real channels with the sysop's
// console in a file: what was held before the end stays, then the report.
TEST(Startup, EveryWayOutEndsWithItsCodeAndAtMostOneReport) {
    kvtest::ScopedGameDir dir;
    struct Case {
        const char* what;
        // Runs inside RunProgram as the last step of the door: it either returns the exit code or
        // throws.
        std::function<int(kv::TerminalChannels&)> end;
        int code;
        const char* report;  // "" for none
    };
    const Case cases[] = {
        {"a normal end",
         [](kv::TerminalChannels& io) {
             // The only case that flushes by itself. In the others RunProgram has to get the held
             // bytes out.
             io.Flush();
             return 0;
         },
         0, ""},
        {"the game's own exit", [](kv::TerminalChannels&) -> int { throw kv::EndOfRun{1}; }, 1, ""},
        {"a fatal I/O error",
         [](kv::TerminalChannels&) -> int {
             throw kv::FatalIoError{EIO, "write remote"};
         },
         EIO, "korvash: fatal I/O error 5 (write remote): Input/output error"},
        {"out of memory", [](kv::TerminalChannels&) -> int { throw std::bad_alloc(); }, ENOMEM,
         "korvash: fatal I/O error 12 (out of memory): Cannot allocate memory"},
        {"a standard exception", [](kv::TerminalChannels&) -> int { throw std::out_of_range("slot 7"); },
         kv::kErrInternal, "korvash: fatal I/O error 70 (internal error: slot 7): a fault in the door"},
        {"anything else thrown", [](kv::TerminalChannels&) -> int { throw 7; }, kv::kErrInternal,
         "korvash: fatal I/O error 70 (internal error): a fault in the door"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // All cases share one directory, so each gets its own file (console1.txt, console2.txt and
        // so on) and finds only its own output there.
        const std::string console = "console" + std::to_string(++n) + ".txt";
        kv::Settings settings;
        settings.console = dir.path() + "/" + console;
        kv::TerminalChannels io(settings);
        const int code = kv::RunProgram(io, [&] {
            io.OpenConsole();
            for (const char b : std::string("held")) io.WriteConsole(static_cast<std::uint8_t>(b));
            return c.end(io);
        });
        EXPECT_EQ(code, c.code) << c.what;
        // The report starts with a line break because "held" leaves the line unfinished. A case
        // without a report adds nothing, not even that break.
        const std::string report = *c.report ? std::string("\r\n") + c.report + "\r\n" : "";
        // Read while `io` still exists, so the bytes must have been written by the time RunProgram
        // returned; a flush in the destructor would come too late.
        EXPECT_EQ(kvtest::ReadFileBytes(console), "held" + report) << c.what;
    }
}

TEST(Startup, AnUnexpectedExceptionRestoresTheSysopsTerminal) {
    std::string slave;
    const int master = kvtest::OpenPty(slave);
    // A second descriptor on the same terminal, for reading its modes while the door uses its own.
    // It stays open after the door is done, so the master side does not see a hang-up. O_NOCTTY
    // keeps the terminal from becoming the test's controlling one.
    const int watch = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    termios before{}, during{}, after{};
    ASSERT_EQ(::tcgetattr(watch, &before), 0);
    // The terminal must start in line mode, or finding it raw later would prove nothing about the
    // door.
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    int code = 0;
    {
        kv::Settings settings;
        settings.console = slave;
        kv::TerminalChannels io(settings);
        code = kv::RunProgram(io, [&]() -> int {
            io.OpenConsole();
            ::tcgetattr(watch, &during);
            throw std::runtime_error("boom");
        });
        // Taken before `io` is destroyed: the modes must be back when RunProgram returns, not just
        // after the destructor.
        ASSERT_EQ(::tcgetattr(watch, &after), 0);
    }
    EXPECT_EQ(code, kv::kErrInternal);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);  // the door had it raw
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    std::string seen;
    char buf[256];
    pollfd p{master, POLLIN, 0};
    // The report may arrive in pieces, so reading goes on until its "boom)" is there or a second
    // passes with nothing to read.
    while (seen.find("boom)") == std::string::npos && ::poll(&p, 1, 1000) == 1) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(seen.find("korvash: fatal I/O error 70 (internal error: boom): a fault in the door"), std::string::npos)
        << seen;
    ::close(watch);
    ::close(master);
}

TEST(Startup, TheRunsLockWaitComesFromItsSettings) {
    Door d;
    d.t.s.settings.lockWait = std::chrono::milliseconds(250);
    // The run ends at the missing configuration, so the bound checked next must have been set
    // before that file was looked for.
    EXPECT_EQ(d.Run({}), 1);  // no configuration
    EXPECT_EQ(kv::LockWaitBound(), std::chrono::milliseconds(250));
    // The bound is shared by the whole process; without this, later tests would run with 250 ms.
    kv::SetLockWaitBound(kv::kDefaultLockWait);
}

}  // namespace

namespace {

TEST(Startup, PlayPathSavesAndEndsWithZero) {
    Door d;
    d.Install();
    kvtest::InstallDisplayFiles();
    kv::GangRecord g = kvtest::NewGang("Sharks", "Test Caller");
    // No turns left and a last play day of 0, so the run has to grant a new day's turns. The
    // refill in the saved file then proves both the new day and the save.
    g.turnsLeft = 0;
    g.lastPlayDay = 0;
    kvtest::WriteGangFile({g});
    // "n" declines the title screen and "0" quits at the menu.
    d.t.io.remoteIn = "n0";
    EXPECT_EQ(d.Run({"/STATS"}), 0);
    const std::string& seen = d.t.io.remoteOut;
    const std::size_t ask = seen.find("View the ANSI Screen? ");
    ASSERT_NE(ask, std::string::npos);
    EXPECT_NE(seen.find('\f'), std::string::npos);
    // rfind searches backwards from the question. With no form feed before it the result is npos,
    // the largest size_t, and the comparison fails.
    EXPECT_LT(seen.rfind('\f', ask), ask);  // the screen was cleared before the question
    EXPECT_NE(seen.find("Now Returning You to : ", ask), std::string::npos);
    EXPECT_TRUE(kvtest::FileExists("KORSCORE.ANS"));
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 1u);
    EXPECT_EQ(gangs[0].turnsLeft, kvtest::DefaultConfig().turnsPerDay);  // a new day's turns, saved
}

}  // namespace

namespace {

// A caller's line whose script ends with the call ending under the door.
struct EndingLine : kvtest::FakeChannels {
    explicit EndingLine(kv::FatalIoError e) : end(std::move(e)) {}
    std::uint8_t ReadRemote() override {
        // Checked before the base class reads, so the end of the script raises the chosen error
        // and not the fake's own. `end` is thrown as a copy, so a further read fails in the same
        // way.
        if (remotePos >= remoteIn.size()) throw end;
        return FakeChannels::ReadRemote();
    }
    kv::FatalIoError end;
};

// A caller who sends nothing for the idle limit is told so; the gang is
// saved on the way out and the call ends as a dropped line does.
TEST(Startup, IdleCallerIsToldAndTheGangSaved) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::InstallDisplayFiles();
    kvtest::WriteChainFile(kvtest::ChainValues{});
    kv::GangRecord g = kvtest::NewGang("Idle Crew", "Test Caller");
    g.turnsLeft = 0;
    g.lastPlayDay = 0;
    kvtest::WriteGangFile({g});
    EndingLine io(kv::FatalIoError{kv::kErrIdle, "the caller sent nothing for 10 minutes"});
    // Answers the title question only; the next read, at the menu, meets the idle error.
    io.remoteIn = "n";
    kv::Session s(io);
    // The fake line does not wait, so the error stands in for the time running out. The limit is
    // set to match, as the caller is told the number of minutes.
    s.settings.idleLimit = std::chrono::minutes(10);
    bool ended = false;
    try {
        kv::RunDoor(s, {}, {nullptr, nullptr, [&] { ended = true; }});
        ADD_FAILURE() << "the call did not end";
    } catch (const kv::CallEnded& e) {
        EXPECT_EQ(e.code, kv::kErrIdle);
        EXPECT_EQ(e.report, "korvash: the caller sent nothing for 10 minutes; the gang was saved");
    }
    // The end opener must run even though the call leaves by an exception.
    EXPECT_TRUE(ended);
    const std::string told = "Nothing received for 10 minutes - the call ends now.\r\n";
    // Without this check a shorter output would make the subtraction below wrap around.
    ASSERT_GE(io.remoteOut.size(), told.size());
    EXPECT_EQ(io.remoteOut.substr(io.remoteOut.size() - told.size()), told);
    // The full day's turns: the call broke off at the menu, where no turn had begun.
    EXPECT_EQ(kvtest::ReadGangFile().at(0).turnsLeft, kvtest::DefaultConfig().turnsPerDay);
}

// A hang-up in the middle of a turn keeps what the turn gave and counts the
// turn, as its end would have: hanging up never buys a turn twice.
TEST(Startup, HangupInATurnCountsTheTurn) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::InstallDisplayFiles();
    kvtest::WriteChainFile(kvtest::ChainValues{});
    kv::GangRecord g = kvtest::NewGang("Turn Crew", "Test Caller");
    g.turnsLeft = 0;
    g.lastPlayDay = 0;
    g.protection = 5;
    kvtest::WriteGangFile({g});
    EndingLine io(kv::FatalIoError{kv::kErrHangup, "the line was hung up"});
    io.remoteIn = "n1";  // no title screen; play: the status screen waits for Enter
    kv::Session s(io);
    try {
        kv::RunDoor(s, {}, {});
        ADD_FAILURE() << "the call did not end";
    } catch (const kv::CallEnded& e) {
        EXPECT_EQ(e.code, kv::kErrHangup);
        EXPECT_EQ(e.report, "korvash: the caller hung up; the gang was saved");
    }
    // Makes sure the script got as far as the status screen, inside a turn; otherwise the numbers
    // below would say nothing about a turn cut short.
    ASSERT_NE(io.remoteOut.find("Gang Statistics:"), std::string::npos);
    const kv::GangRecord saved = kvtest::ReadGangFile().at(0);
    // The turns go from 0 to the day's full number and then down by one for the turn that was cut
    // short. The idle caller above, who never started one, keeps them all.
    EXPECT_EQ(saved.turnsLeft, kvtest::DefaultConfig().turnsPerDay - 1);
    // Protection runs down with the turn as well, here from 5 to 4.
    EXPECT_EQ(saved.protection, 4);
}

}  // namespace
