// The output and input helpers need only a Screen: channels and the display
// flags, no session.
#include <gtest/gtest.h>

#include <string>

#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/screen.h"
#include "tests/support/fake_channels.h"

namespace {

TEST(Screen, RemoteAnsiCallAsksAndReadsTheCaller) {
    kvtest::FakeChannels io;
    kv::Screen screen(io);
    screen.localMode = false;
    screen.ansiEnabled = true;
    io.remoteIn = "y";
    EXPECT_EQ(kv::AskYesNo(screen, "Go? "), 'Y');
    EXPECT_EQ(io.remotePos, 1u);
    EXPECT_EQ(io.remoteOut,
              "Go? \x1b[1;34;40m[\x1b[1;36;40mY\x1b[1;34;40m/\x1b[1;36;40mN\x1b[1;34;40m] \x1b[1;36;40my\b \bYes\r\n");
    EXPECT_EQ(io.consoleOut, io.remoteOut);
}

TEST(Screen, LocalPlainCallWritesTheConsoleAlone) {
    kvtest::FakeChannels io;
    kv::Screen screen(io);
    screen.localMode = true;
    screen.ansiEnabled = false;
    kv::SendLine(screen, {1, 36},
                 "A\x01"
                 "B");
    kv::SendNumber(screen, {1, 33}, -7);
    EXPECT_EQ(io.consoleOut, "A?B\r\n-7");
    EXPECT_EQ(io.remoteOut, "");
}

TEST(Screen, SysopChatShowsTheScreensSysopName) {
    kvtest::FakeChannels io;
    kv::Screen screen(io);
    screen.sysopName = "Mo";
    // The reader and the chat each drop a key typed ahead; F10 opens the
    // chat, F9 leaves it, then the answer.
    io.localIn = "z" + std::string("\0\x44", 2) + "x" + std::string("\0\x43", 2) + "ok\r";
    EXPECT_EQ(kv::InputLine(screen, 5), "ok");
    EXPECT_NE(io.consoleOut.find("Entering Chat Mode With Mo\r\n"), std::string::npos) << io.consoleOut;
    EXPECT_EQ(io.localPos, io.localIn.size());
}

}  // namespace
