// The README's host recipes, taken out of the README and run as they stand
// (only the directories changed): the node wrapper and the hosts' shims
// and command lines with the drop files real hosts write, started the way
// each host starts a door, and the sysop's own CHAIN.TXT.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/formats/gang_record.h"
#include "tests/support/fake_channels.h"
#include "tests/support/first_call.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"
#include "tests/support/readme_blocks.h"
#include "tests/support/tcp_pair.h"

namespace {

using kvtest::EnrolAndQuit;
using kvtest::PtyOptions;
using kvtest::PtySession;
using kvtest::ReadmeBlock;
using kvtest::ReplaceAll;

constexpr char kReadmeGameDir[] = "/srv/bbs/doors/korvash";
constexpr char kReadmeProgram[] = "/usr/games/korvash";

std::string SourceFile(const std::string& name) {
    return kvtest::ReadFileBytes(std::string(KORVASH_DISPLAY_DIR) + "/../" + name);
}

// The README's block that starts with `first`, with the directories of
// this test in place of the README's: the game directory, the door, and `moved` (README path, ours).
// Empty when there is no such block.
std::string Recipe(const std::string& first, const std::string& gameDir,
                   const std::vector<std::pair<std::string, std::string>>& moved = {}) {
    std::string block = ReplaceAll(ReadmeBlock(first), kReadmeProgram, KORVASH_BINARY);
    for (const auto& [from, to] : moved) block = ReplaceAll(block, from, to);
    return ReplaceAll(block, kReadmeGameDir, gameDir);
}

// Lines given apart by "|", each ended with CR LF, the way Magicka and
// Talisman write their drop files on Linux.
std::string CrLf(const std::string& lines) { return ReplaceAll(lines, "|", "\r\n") + "\r\n"; }

void WriteFileIn(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kvtest::WriteFileBytes(path, bytes);
}

// A game directory with the README's wrapper saved as run-node in it.
struct HostedGame {
    kvtest::ScopedGameDir dir;
    std::string wrapper = dir.path() + "/run-node";

    HostedGame() {
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        kvtest::InstallDisplayFiles();
        const std::string script = Recipe("#!/bin/sh", dir.path());
        EXPECT_NE(script.find("exec " KORVASH_BINARY), std::string::npos) << script;
        kvtest::WriteFileBytes(wrapper, script);
        ::chmod(wrapper.c_str(), 0755);
    }
    // The wrapper started as a host starts a door: on a pty, in the host's
    // own directory, with an environment that lacks even PATH.
    PtyOptions Node(const std::string& hostDir, const std::string& dropArg, const std::string& node) const {
        return PtyOptions()
            .Program(wrapper)
            .Args({dropArg, node})
            .Dir(dir.path() + "/" + hostDir)
            .Env({"-PATH", "-HOME", "-LANG", "-LC_ALL", "-LC_CTYPE"});
    }
};

// A script from the README, saved executable under the game directory.
std::string SaveScript(const std::string& name, const std::string& text) {
    EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u) << name << ":\n" << text;
    const std::string path = std::filesystem::current_path().string() + "/" + name;
    kvtest::WriteFileBytes(path, text);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Each host's drop file as its own source writes it for a caller on a
// standard-I/O door: Synchronet's DOOR32.SYS (comm type 0 "local", handle
// -1, LF ends), the same with its lower-case file name option, ENiGMA½'s
// door32.sys (telnet, handle -1, CR LF) and WWIV's chain.txt (LF ends but
// for the speed line, handed over as a path relative to the BBS).
TEST(HostRecipes, WrapperGivesEachHostsCallerTheGame) {
    HostedGame g;
    const auto sbbsDoor32 = [](const std::string& alias, const std::string& node) {
        return "0\n-1\n38400\nSynchronet BBS for Linux  Version 3.22a\n7\nReal Name\n" + alias + "\n60\n45\n1\n" +
               node + "\n";
    };
    const std::string enigmaDoor32 =
        "2\r\n-1\r\n115200\r\nEnigma Board\r\n5\r\nEd Real\r\nEnig Ed\r\n30\r\n546\r\n"
        "1\r\n3\r\n";
    const std::string wwivChain =
        "4\nWWIV Walt\nWalt Real\n\n30\nM\n      0.00\n01/02/26\n80\n25\n30\n0\n0\n1\n1\n    1800.00\n"
        "/bbs/wwiv/gfiles/\n/bbs/wwiv/data/\n/bbs/wwiv/e/4/temp/sysop.log\n38400\r\n1\nWWIV Test BBS\nSysop Sue\n"
        "3600\n60\n0\n0\n0\n0\n8N1\n38400\n1\nN\nN\nN\n0\n0\n";
    struct Host {
        const char* name;
        std::string file;     // where the host writes it, under the game directory
        std::string hostDir;  // the directory the host runs the door in
        std::string dropArg;  // what the host's command line passes
        std::string node;
        std::string text;
        std::string gang;
        std::string leader;
    };
    const std::string root = g.dir.path();
    const Host hosts[] = {
        {"synchronet", "sbbs/node1/DOOR32.SYS", "sbbs", root + "/sbbs/node1/DOOR32.SYS", "1",
         sbbsDoor32("Sync Sam", "1"), "Sync Gang", "Sync Sam"},
        {"synchronet_lower_case", "sbbs/node2/door32.sys", "sbbs", root + "/sbbs/node2/DOOR32.SYS", "2",
         sbbsDoor32("Low Lil", "2"), "Lower Gang", "Low Lil"},
        {"enigma", "enigma/drop/node3/door32.sys", "enigma", root + "/enigma/drop/node3/door32.sys", "3", enigmaDoor32,
         "Enig Gang", "Enig Ed"},
        {"wwiv", "wwiv/e/4/temp/chain.txt", "wwiv", "e/4/temp/chain.txt", "4", wwivChain, "Walt Gang", "WWIV Walt"},
    };
    std::vector<std::string> leaders;
    for (const Host& h : hosts) {
        SCOPED_TRACE(h.name);
        WriteFileIn(h.file, h.text);
        PtySession p(g.Node(h.hostDir, h.dropArg, h.node));
        EnrolAndQuit(p, h.gang);
        EXPECT_EQ(p.WaitExit(), 0);
        leaders.push_back(h.leader);
        // A host removes the drop file once the door is done with it.
        std::filesystem::remove(h.file);
        // Another host may write the same names next time; the game stays.
        ASSERT_EQ(kvtest::ReadGangFile().size(), leaders.size());
        EXPECT_EQ(kvtest::ReadGangFile().back().leaderName, h.leader);
        EXPECT_EQ(kvtest::ReadGangFile().back().gangName, h.gang);
    }
}

// stderr is the caller's line on these hosts: the wrapper puts a fatal
// error's report in the node's log, and the caller gets it once, on the line.
TEST(HostRecipes, FatalReportGoesToTheNodesLogAndOnceToTheCaller) {
    HostedGame g;
    WriteFileIn("sbbs/node5/DOOR32.SYS",
                "0\n-1\n38400\nSynchronet BBS for Linux  Version 3.22a\n9\nLou Real\nLog Lou\n60\n45\n1\n5\n");
    std::filesystem::remove("KORVASH.DOC");
    {
        PtySession p(g.Node("sbbs", g.dir.path() + "/sbbs/node5/DOOR32.SYS", "5"));
        EnrolAndQuit(p, "Log Gang");
        EXPECT_EQ(p.WaitExit(), 0);
    }
    PtySession p(g.Node("sbbs", g.dir.path() + "/sbbs/node5/DOOR32.SYS", "5"));
    ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
    p.Send("n");
    ASSERT_TRUE(p.WaitFor("Quit Korvash"));
    p.Send("3");  // the documentation, whose file is gone
    EXPECT_EQ(p.WaitExit(), 2);
    const std::string report = "korvash: fatal I/O error 2 (open KORVASH.DOC): No such file or directory";
    const std::size_t told = p.Output().find("\r\n" + report + "\r\n");
    EXPECT_NE(told, std::string::npos) << p.Output();
    EXPECT_EQ(p.Output().find("fatal", told + report.size()), std::string::npos) << p.Output();
    const std::string log = kvtest::ReadFileBytes("korvash-node5.log");
    EXPECT_EQ(log.substr(log.find("fatal") - 9), report + "\n") << log;
}

// The sysop's hand-made CHAIN.TXT opens the game editor from a shell, and
// lands outside the game directory.
TEST(HostRecipes, SysopChainTxtOpensTheEditor) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::InstallDisplayFiles();
    const std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home);
    const std::string recipe = Recipe("printf '%s\\r\\n' 1 Sysop", dir.path());
    ASSERT_NE(recipe.find("/EDIT"), std::string::npos) << recipe;
    PtySession p(PtyOptions().Program("/bin/sh").Args({"-c", recipe}).Dir(home).Env({"HOME=" + home}));
    ASSERT_TRUE(p.WaitFor("Game Editor and Player Editor"));
    ASSERT_TRUE(p.WaitFor("SysOp Command? "));
    p.Drain(80);  // a local call's reader drops one key typed ahead of it
    p.Send("Q");
    ASSERT_TRUE(p.WaitFor("Now Returning You To "));
    ASSERT_TRUE(p.WaitFor("Press <"));
    p.Drain(80);
    p.Send("\r");
    EXPECT_EQ(p.WaitExit(), 1);
    EXPECT_EQ(p.Output().find("Security Level Is Too Low"), std::string::npos);
    EXPECT_TRUE(kvtest::FileExists(home + "/korvash-sysop.txt"));
    EXPECT_FALSE(kvtest::FileExists("CHAIN.TXT"));
}

// The README's wrapper is the file the package ships, word for word.
TEST(HostRecipes, ReadmeWrapperIsTheShippedOne) {
    const std::string shipped = SourceFile("packaging/run-node");
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(ReadmeBlock("#!/bin/sh\n# run-node DROPFILE NODE"), shipped);
    EXPECT_NE(shipped.find("exec /usr/games/korvash "), std::string::npos);
}

// Magicka: door32.sys, door.sys and dorinfo1.def in lower case, CR LF, in
// <BBS path>/node<N>/; DOOR32.SYS says telnet and names Magicka's socket
// even for a standard-I/O door. The door's command gets the node and the
// socket as its two arguments, no shell, on a cooked 80 x 24 pty that is
// only its stdin and stdout.
TEST(HostRecipes, MagickaShimGivesTheCallerTheGame) {
    HostedGame g;
    const std::string root = g.dir.path();
    const std::string shim = SaveScript("magicka-node", Recipe("#!/bin/sh\n# magicka-node", root,
                                                               {{"/srv/bbs/magicka", root + "/magicka"}}));
    const std::string node = root + "/magicka/node3/";
    std::filesystem::create_directories(node);
    kvtest::WriteFileBytes(node + "door32.sys", CrLf("2|7|38400|Magicka 0.9|4|Maurice Moss|Magic Mo|20|60|1|3"));
    kvtest::WriteFileBytes(node + "dorinfo1.def",
                           CrLf("Magicka BBS|sysop||COM1|38400 BAUD,N,8,1|0|Maurice|Moss|Somewhere|1|20|60|-1"));
    kvtest::WriteFileBytes(node + "door.sys", CrLf("COM1:|38400|8|3|38400|Y|N|Y|Y|Maurice Moss|Somewhere|"
                                                   "00-0000-0000|00-0000-0000|SECRET|20|5|01-01-1971|3600|60|GR|25|N|"
                                                   "|||4||0|0|0|99999|01-01-1971|||sysop|Magic Mo|none|Y|N|Y|7|0|"
                                                   "01-01-1971|00:00|00:00|32768|0|0|0|None.|0|0"));
    std::filesystem::create_directories(root + "/magicka");
    const auto magicka = [&](const std::string& program) {
        PtyOptions o = PtyOptions()
                           .Program(program)
                           .Args({"3", "7"})
                           .Dir(root + "/magicka")
                           .Env({"-PATH", "-HOME", "-LANG", "-LC_ALL", "-LC_CTYPE"})
                           .StderrTo(root + "/magicka/stderr");
        o.rows = 24;
        return o;
    };
    {
        PtySession p(magicka(shim));
        EnrolAndQuit(p, "Magic Gang");
        EXPECT_EQ(p.WaitExit(), 0);
    }
    ASSERT_EQ(kvtest::ReadGangFile().size(), 1u);
    EXPECT_EQ(kvtest::ReadGangFile()[0].leaderName, "Magic Mo");
    // DOOR.SYS carries the alias as well (line 36): the same gang.
    const std::string doorSysShim =
        SaveScript("magicka-doorsys", ReplaceAll(kvtest::ReadFileBytes(shim), "door32.sys", "door.sys"));
    for (const std::string& program : {shim, doorSysShim}) {
        SCOPED_TRACE(program);
        PtySession p(magicka(program));
        ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
        p.Send("n");
        ASSERT_TRUE(p.WaitFor("Quit Korvash"));
        p.Send("0");
        EXPECT_EQ(p.WaitExit(), 0);
    }
    // What the README warns of: DORINFO1.DEF carries the real name, so the
    // same caller is a stranger to the game.
    const std::string dorinfoShim =
        SaveScript("magicka-dorinfo", ReplaceAll(kvtest::ReadFileBytes(shim), "door32.sys", "dorinfo1.def"));
    PtySession p(magicka(dorinfoShim));
    EXPECT_TRUE(p.WaitFor("guts for this kid? "));
}

// Talisman: chain.txt, door32.sys and door.sys in lower case, CR LF, in
// temp/<node>/; on Linux DOOR32.SYS says comm type 0 (local) with the
// socket on line 2, and CHAIN.TXT's security level is always 0. The
// RUNDOOR program gets the node as its one argument, no shell, on a raw
// 80 x 24 pty that is only its stdin and stdout.
TEST(HostRecipes, TalismanShimGivesTheCallerTheGame) {
    HostedGame g;
    const std::string root = g.dir.path();
    const std::string shim = SaveScript("talisman-node", Recipe("#!/bin/sh\n# talisman-node", root,
                                                                {{"/srv/bbs/talisman", root + "/talisman"}}));
    const std::string temp = root + "/talisman/temp/5/";
    std::filesystem::create_directories(temp);
    kvtest::WriteFileBytes(temp + "chain.txt", CrLf("6|Tally Ho|Tallulah Horn|NONE|21|M|0|01/01/71|80|25|0|0|0|1|1|"
                                                    "3600|gfiles|temp|NOLOG|115200|1|Waystone BBS|sysop|0|0|0|0|0|0|"
                                                    "8N1|115200|0"));
    kvtest::WriteFileBytes(temp + "door32.sys",
                           CrLf("0|9|38400|Talisman v0.53-linux|6|Tallulah Horn|Tally Ho|30|60|1|5"));
    kvtest::WriteFileBytes(temp + "door.sys", CrLf("COM1:|38400|8|5|38400|Y|N|Y|Y|Tallulah Horn|Somewhere, The World|"
                                                   "00-0000-0000|00-0000-0000|SECRET|30|12|01-01-1971|3600|60|GR|25|"
                                                   "N||||6||0|0|0|99999|01-01-1971|||sysop|Tally Ho|none|Y|N|Y|7|0|"
                                                   "01-01-1971|00:00|00:00|32768|0|0|0|None.|0|0"));
    struct Case {
        const char* file;
        const char* gang;
    };
    // The README's door32.sys, and chain.txt (level 0 but the same alias).
    for (const Case& c : {Case{"door32.sys", "Tally Gang"}, Case{"chain.txt", nullptr}}) {
        SCOPED_TRACE(c.file);
        const std::string program = SaveScript(std::string("talisman-") + c.file,
                                               ReplaceAll(kvtest::ReadFileBytes(shim), "door32.sys", c.file));
        // Talisman makes the pty raw before it starts the program.
        PtyOptions o = PtyOptions()
                           .Program("/bin/sh")
                           .Args({"-c", "/bin/stty raw -echo && exec \"$0\" 5", program})
                           .Dir(root + "/talisman")
                           .Env({"-PATH", "-HOME", "-LANG", "-LC_ALL", "-LC_CTYPE"})
                           .StderrTo(root + "/talisman/stderr");
        o.rows = 24;
        PtySession p(o);
        if (c.gang) {
            EnrolAndQuit(p, c.gang);
        } else {
            ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
            p.Send("n");
            ASSERT_TRUE(p.WaitFor("Quit Korvash"));
            p.Send("0");
        }
        EXPECT_EQ(p.WaitExit(), 0);
        ASSERT_EQ(kvtest::ReadGangFile().size(), 1u);
        EXPECT_EQ(kvtest::ReadGangFile()[0].leaderName, "Tally Ho");
    }
}

// The caller's end of a TCP connection whose other end the door inherits.
struct SocketCaller {
    // Not close-on-exec: the host's child inherits the door's end.
    kvtest::TcpPair ends{true};
    int& caller = ends.caller;
    int& door = ends.door;
    std::string output;
    std::size_t mark = 0;

    void Send(const std::string& bytes) { kvtest::SendAll(caller, bytes); }
    bool WaitFor(const std::string& text, int timeoutMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t at = output.find(text, mark);
            if (at != std::string::npos) {
                mark = at + text.size();
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd p{caller, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(caller, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<std::size_t>(n));
        }
    }
};

// WWIV 5 in "DOOR32 (Socket)" mode: it runs the chain's command line
// through /bin/bash -c with its own stdin and stdout (wwivd's log) and the
// caller's socket inherited; its DOOR32.SYS (LF ends) says comm type 0 on
// Linux. The README's socket line names the socket before the wrapper.
TEST(HostRecipes, WwivSocketModeLineGivesTheCallerTheGame) {
    HostedGame g;
    const std::string root = g.dir.path();
    const std::string prefix = "B) Filename     : ";
    std::string line = Recipe(prefix + "KORVASH_COM=fd:%H", root);
    ASSERT_FALSE(line.empty());
    line = line.substr(prefix.size(), line.find('\n') - prefix.size());
    SocketCaller caller;
    ASSERT_GE(caller.door, 0);
    const std::string door32 = root + "/wwiv/e/2/temp/door32.sys";
    WriteFileIn(door32, "0\n" + std::to_string(caller.door) +
                            "\n38400\nWWIV 5.9.0.3683\n12\nSam Real\nSOCKET SAM\n30\n3600\n1\n2\n");
    line = ReplaceAll(ReplaceAll(ReplaceAll(line, "%H", std::to_string(caller.door)), "%E", door32), "%N", "2");
    std::filesystem::create_directories(root + "/wwiv");
    PtySession wwivd(PtyOptions().Program("/bin/bash").Args({"-c", line}).Dir(root + "/wwiv").Env({"-HOME"}));
    ::close(caller.door);
    caller.door = -1;
    EnrolAndQuit(caller, "Socket Gang");
    EXPECT_EQ(wwivd.WaitExit(), 0);
    EXPECT_EQ(wwivd.Output().find("guts"), std::string::npos) << wwivd.Output();
    ASSERT_EQ(kvtest::ReadGangFile().size(), 1u);
    EXPECT_EQ(kvtest::ReadGangFile()[0].leaderName, "SOCKET SAM");
}

}  // namespace
