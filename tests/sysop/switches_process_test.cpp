// The sysop tools as the sysop meets them: korsetup's files read back by
// the door, and the switches of a real korvash process on a pty.
#include <gtest/gtest.h>

#include <string>

#include "door/data/config_file.h"
#include "door/play/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

// Drives real processes through a terminal in a game folder made for the test, then checks what
// they leave on disk. One test answers the installer's prompts and loads the resulting
// configuration in process; the other purges a gang in one door process and totals the remaining
// gangs in a second. Files are the only link between steps, so the process writing one must have
// exited before it is read. Helpers that assert return void, because ASSERT_TRUE leaves its
// function by a plain return.
void RunInstaller(const std::string& dir, const std::string& turns, const std::string& ansi, const std::string& ascii) {
    kvtest::PtySession p(kvtest::PtyOptions()
                             .Program(KORSETUP_BINARY)
                             .Dir(dir)
                             .Env({"KORSETUP_FAST=1", "TERM=xterm", "LANG=C", "-LC_ALL", "-LC_CTYPE"}));
    ASSERT_TRUE(p.WaitFor("Turns Per Game:"));
    p.Send(turns + "\r");
    ASSERT_TRUE(p.WaitFor(" [Press A Key]"));
    p.Send("x");
    ASSERT_TRUE(p.WaitFor("ANSI Score File :"));
    p.Send(ansi + "\r");
    ASSERT_TRUE(p.WaitFor("ASCII Score File:"));
    p.Send(ascii + "\r");
    ASSERT_TRUE(p.WaitFor(" [Press A Key]"));
    p.Send("x");
    ASSERT_TRUE(p.WaitFor(" [Press Any Key]"));
    p.Send("x");
    ASSERT_EQ(p.WaitExit(), 0);
}

TEST(InstallerHandoff, TheDoorReadsWhatKorsetupWrote) {
    kvtest::ScopedGameDir dir;
    RunInstaller(dir.path(), "12", "/srv/bbs/text/korscore.ans", "/srv/bbs/text/korscore.txt");
    kvtest::TestSession t;
    kv::LoadConfig(t.s);
    EXPECT_EQ(t.s.config.turnsPerDay, 12);
    EXPECT_EQ(t.s.config.ansiScorePath, "/srv/bbs/text/korscore.ans");
    EXPECT_EQ(t.s.config.asciiScorePath, "/srv/bbs/text/korscore.txt");
    // RunInstaller types no answer for this value or the next three. 300000 would not survive a
    // 16-bit field, whose unsigned limit is 65535.
    EXPECT_EQ(t.s.config.spareNumber, 1);
    EXPECT_EQ(t.s.config.foodAvailable, 300000);
    EXPECT_EQ(t.s.config.specialAttacksAllowed, 0);
    EXPECT_EQ(t.s.config.specialWeaponsAllowed, 0);
    EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR").size(), 676u);
}

// A local call: the pause drops one key typed ahead of it, so the Enter
// goes only once the door is waiting.
void PressEnterWhenAsked(kvtest::PtySession& p) {
    // A failed wait returns from this helper alone; the caller still goes on to its exit code
    // check.
    ASSERT_TRUE(p.WaitFor("> To Continue:"));
    p.Drain(200);
    p.Send("\r");
}

kvtest::PtyOptions Door(const std::string& dir, std::vector<std::string> args) {
    return kvtest::PtyOptions().Dir(dir).Args(std::move(args));
}

TEST(SysopSwitches, PurgeAndStatisticsRunAsTheProgram) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::ChainValues chain;
    chain.remote = false;
    kvtest::WriteChainFile(chain);
    kv::GangRecord rich = kvtest::NewGang("Charlie", "Cy");
    rich.bank = 2147483647;
    kv::GangRecord richer = kvtest::NewGang("Delta", "Di");
    richer.bank = 2147483647;
    kvtest::WriteGangFile({kvtest::NewGang("Alpha", "Ann"), kvtest::NewGang("Bravo", "Bob"), rich, richer});
    {
        kvtest::PtySession p(Door(dir.path(), {"/purge", "65538"}));  // 16 bits: gang 2
        ASSERT_TRUE(p.WaitFor("Gang #"));
        PressEnterWhenAsked(p);
        EXPECT_EQ(p.WaitExit(), 1);
    }
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 3u);
    // Charlie moves from 3 to 2 and Delta from 4 to 3, because a gang's number has to match its
    // place in the file.
    EXPECT_EQ(gangs[1].gangName, "Charlie");
    EXPECT_EQ(gangs[1].gangNumber, 2);
    EXPECT_EQ(gangs[2].gangNumber, 3);
    {
        kvtest::PtySession p(Door(dir.path(), {"/STAT"}));
        ASSERT_TRUE(p.WaitFor("Bank $$"));
        // The pause follows the table, so once it shows, the numbers searched for below have
        // already arrived.
        ASSERT_TRUE(p.WaitFor("> To Continue:"));
        // 0 + 2147483647 + 2147483647 over 3 gangs.
        EXPECT_NE(p.Output().find("4294967294"), std::string::npos);
        // 4294967294 / 3 is 1431655764.67, so the average is rounded to the nearest whole number;
        // cutting off the fraction would give 1431655764.
        EXPECT_NE(p.Output().find("1431655765"), std::string::npos);
        p.Drain(200);
        p.Send("\r");
        EXPECT_EQ(p.WaitExit(), 1);
    }
}

}  // namespace
