// The README's host recipes, taken out of the README and run as they stand
// (only the game and program directories changed): the node wrapper with
// the drop files real hosts write, and the sysop's own CHAIN.TXT.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "door/data/gang_record.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

using kvtest::PtyOptions;
using kvtest::PtySession;

constexpr char kReadmeGameDir[] = "/srv/bbs/doors/korvash";
constexpr char kReadmeProgram[] = "/opt/korvash/bin/korvash";

std::string Readme() { return kvtest::ReadFileBytes(std::string(KORVASH_DISPLAY_DIR) + "/../README.md"); }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The README's indented code block whose first line starts with `first`,
// without its indent, with the directories of this test in place of the
// README's. Empty when there is no such block.
std::string Recipe(const std::string& first, const std::string& gameDir) {
    const std::string readme = Readme();
    const std::size_t start = readme.find("\n    " + first);
    if (start == std::string::npos) return {};
    std::string block;
    for (std::size_t at = start + 1; at < readme.size();) {
        std::size_t end = readme.find('\n', at);
        if (end == std::string::npos) end = readme.size();
        const std::string line = readme.substr(at, end - at);
        if (line.rfind("    ", 0) != 0) break;
        block += line.substr(4) + "\n";
        at = end + 1;
    }
    block = ReplaceAll(block, kReadmeProgram, KORVASH_BINARY);
    return ReplaceAll(block, kReadmeGameDir, gameDir);
}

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

void EnrolAndQuit(PtySession& p, const std::string& gang) {
    ASSERT_TRUE(p.WaitFor("guts for this kid? "));
    p.Send("y");
    ASSERT_TRUE(p.WaitFor("Punk? \""));
    p.Send(gang + "\r");
    ASSERT_TRUE(p.WaitFor("] ?"));
    p.Send("y");
    ASSERT_TRUE(p.WaitFor("Press <"));
    p.Send("\r");
    ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
    p.Send("n");
    ASSERT_TRUE(p.WaitFor("Quit Korvash"));
    p.Send("0");
    ASSERT_TRUE(p.WaitFor("Now Returning You to : "));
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

// stderr is the caller's line on these hosts: the wrapper keeps a fatal
// error's report off the caller's screen, in the node's log.
TEST(HostRecipes, FatalReportGoesToTheNodesLogNotTheCaller) {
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
    EXPECT_EQ(p.Output().find("fatal"), std::string::npos) << p.Output();
    const std::string log = kvtest::ReadFileBytes("korvash-node5.log");
    EXPECT_NE(log.find("korvash: fatal I/O error 2 (open KORVASH.DOC"), std::string::npos) << log;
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

}  // namespace
