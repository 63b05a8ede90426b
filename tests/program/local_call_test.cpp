// korvash --local: a call in the game directory with no drop file at all.
#include <gtest/gtest.h>

#include <pwd.h>
#include <string>
#include <unistd.h>

#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

using kvtest::PtyOptions;
using kvtest::PtySession;

// The readers drop one key of local type-ahead: a key goes in only once
// the reader has surely started.
void Key(PtySession& p, const std::string& keys) {
    p.Drain(80);
    p.Send(keys);
}

void EnrolAndQuit(PtySession& p, const std::string& gang) {
    ASSERT_TRUE(p.WaitFor("guts for this kid? "));
    Key(p, "y");
    ASSERT_TRUE(p.WaitFor("Punk? \""));
    Key(p, gang + "\r");
    ASSERT_TRUE(p.WaitFor("] ?"));
    Key(p, "y");
    ASSERT_TRUE(p.WaitFor("Press <"));
    Key(p, "\r");
    ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
    Key(p, "n");
    ASSERT_TRUE(p.WaitFor("Quit Korvash"));
    Key(p, "0");
    ASSERT_TRUE(p.WaitFor("Now Returning You to : "));
}

TEST(LocalCall, PlaysAsTheAliasGivenElseTheLoginName) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::InstallDisplayFiles();
    {
        PtySession p(PtyOptions().Dir(dir.path()).Args({"--local", "Ace"}));
        EnrolAndQuit(p, "Red Dogs");
        EXPECT_EQ(p.WaitExit(), 0);
        // Colour, as a local logon's terminal gets.
        EXPECT_NE(p.Output().find("\x1b["), std::string::npos);
    }
    {
        PtySession p(PtyOptions().Dir(dir.path()).Args({"--local"}));
        EnrolAndQuit(p, "Blue Cats");
        EXPECT_EQ(p.WaitExit(), 0);
    }
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 2u);
    EXPECT_EQ(gangs[0].leaderName, "Ace");
    EXPECT_EQ(gangs[1].leaderName, std::string(pw->pw_name).substr(0, 40));
    EXPECT_FALSE(kvtest::FileExists("CHAIN.TXT"));
    {
        // A second call by the same alias finds its gang.
        PtySession p(PtyOptions().Dir(dir.path()).Args({"--local", "ace"}));
        ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
        EXPECT_EQ(p.Output().find("guts"), std::string::npos);
        Key(p, "n");
        ASSERT_TRUE(p.WaitFor("Quit Korvash"));
        Key(p, "0");
        EXPECT_EQ(p.WaitExit(), 0);
    }
}

}  // namespace
