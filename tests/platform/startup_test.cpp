// The whole door in-process on fake channels: start-up order, the switch
// table and the play path's exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/runtime/errors.h"
#include "door/runtime/startup.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

// A fresh game directory, a session on fake channels and a log of what was opened. The directory
// is declared before the session, so it exists first and is removed last.
struct Door {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t{true, true};
    std::vector<std::string> opened;  // start-up steps seen by the openers

    // The openers note their turn instead of touching a device. The second also records which kind
    // of call the session was at that moment. They capture this, so they may not outlive the Door.
    kv::DeviceOpeners Openers() {
        return {[this] { opened.push_back("console"); },
                [this](kv::Session& s) { opened.push_back(s.localMode ? "local" : "remote"); }};
    }
    int Run(std::vector<std::string> args) { return kv::RunDoor(t.s, args, Openers()); }
    // Writes the two files a run needs to get past start-up, the configuration and the drop file.
    // Tests of a missing file write just one of them, or neither.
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
    // The drop file is there, so the configuration is the one thing that can end this run.
    kvtest::ChainValues v;
    kvtest::WriteChainFile(v);
    d.t.s.localMode = false;
    EXPECT_EQ(d.Run({}), 1);
    EXPECT_TRUE(d.opened.empty());
    EXPECT_EQ(d.t.io.consoleOut, "The Configuration File Is Missing!\r\n");
    EXPECT_TRUE(d.t.io.remoteOut.empty());
    EXPECT_FALSE(kvtest::FileExists("KORVASH.DAT"));
}

TEST(Startup, ShortConfigurationIsFatal) {
    Door d;
    // 338 bytes are exactly one record, record 0. The settings live in record 1, so there is
    // nothing of them to read.
    kvtest::WriteFileBytes("CONFIG.KOR", std::string(338, '\0'));
    EXPECT_THROW(d.Run({}), kv::FatalIoError);
    EXPECT_TRUE(d.opened.empty());
}

TEST(Startup, MissingDropFileIsFatalAfterTheConsoleOpens) {
    Door d;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    EXPECT_THROW(d.Run({}), kv::FatalIoError);
    // The remote line is absent from the log: it opens only after the drop file has been read.
    EXPECT_EQ(d.opened, std::vector<std::string>{"console"});
    EXPECT_TRUE(kvtest::FileExists("KORVASH.DAT"));  // step 2 came first
    EXPECT_TRUE(d.t.io.remoteOut.empty());
}

TEST(Startup, ExistingGangFileIsNotEmptied) {
    Door d;
    d.Install();
    kvtest::WriteGangFile({kvtest::NewGang("Sharks", "Test Caller")});
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    d.t.io.remoteIn = "\r";  // the /PURGE usage pause
    // /PURGE without a number ends with the usage text and code 1, yet only after start-up has
    // opened the gang file. That is enough to show whether opening it cuts it.
    EXPECT_EQ(d.Run({"/PURGE"}), 1);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    EXPECT_EQ(d.opened, (std::vector<std::string>{"console", "remote"}));
}

// The switch is taken in any mix of cases, but its argument must be a number from end to end: 4x
// and an empty string get the same usage text as no argument at all.
TEST(Startup, PurgeUsageForAMissingOrWordArgument) {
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
    // 72 is the length of the three expected lines, 36 + 33 + 3 bytes. Comparing from position 0
    // also proves that nothing was sent to the caller before the refusal.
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
        EXPECT_EQ(d.t.io.remoteOut.find("Invalid Parameter"), std::string::npos);
    }
}

// A game that ends by itself returns 0, or 1 after a message, so a fatal error carrying either
// number is moved to another code. Others such as 2 pass unchanged, and a hang-up gives 129, which
// is 128 plus SIGHUP.
TEST(Startup, FatalCodesAreNeverTheGamesOwn) {
    EXPECT_EQ(kv::FatalExitCode(2), 2);
    EXPECT_EQ(kv::FatalExitCode(kv::kErrHangup), 129);
    EXPECT_EQ(kv::FatalExitCode(1), kv::kErrNotPermitted);
    EXPECT_EQ(kv::FatalExitCode(0), kv::kErrReadPastEnd);
    EXPECT_NE(kv::FatalReport(106, "x").find("106"), std::string::npos);
}

}  // namespace

namespace {

TEST(Startup, PlayPathSavesAndEndsWithZero) {
    Door d;
    d.Install();
    kvtest::InstallDisplayFiles();
    kv::GangRecord g = kvtest::NewGang("Sharks", "Test Caller");
    // No turns left and a last play day of 0 make the gang due for a new day's turns, which the
    // last check looks for in the file.
    g.turnsLeft = 0;
    g.lastPlayDay = 0;
    kvtest::WriteGangFile({g});
    // These two keys are the whole call: n answers the ANSI question and 0 is left to end the
    // game. One more question would run the script dry and throw instead of returning 0.
    d.t.io.remoteIn = "n0";
    EXPECT_EQ(d.Run({"/STATS"}), 0);
    const std::string& seen = d.t.io.remoteOut;
    const std::size_t ask = seen.find("View the ANSI Screen? ");
    ASSERT_NE(ask, std::string::npos);
    EXPECT_NE(seen.find('\f'), std::string::npos);
    // Searches backwards from the question. With no form feed before it rfind gives npos, which is
    // larger than any position, so the check fails as it should.
    EXPECT_LT(seen.rfind('\f', ask), ask);  // the screen was cleared before the question
    EXPECT_NE(seen.find("Now Returning You to : ", ask), std::string::npos);
    EXPECT_TRUE(kvtest::FileExists("KORSCORE.ANS"));
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 1u);
    EXPECT_EQ(gangs[0].turnsLeft, kvtest::DefaultConfig().turnsPerDay);  // a new day's turns, saved
}

}  // namespace
