// The sysop's console when it is a terminal: left as it was when the
// channels go away (and by the tests that build channels), and shown UTF-8
// where the locale says nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "door/base/settings.h"
#include "door/platform/terminal_channels.h"
#include "tests/support/pty_session.h"

namespace {

// The modes of a pseudo-terminal nobody has touched yet.
termios FreshModes() {
    std::string slave;
    const int master = kvtest::OpenPty(slave);
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    ::close(master);
    return t;
}

// What `stty -g` compares: every flag, every control character, the speeds.
void ExpectSameModes(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
    EXPECT_EQ(::cfgetispeed(&a), ::cfgetispeed(&b));
    EXPECT_EQ(::cfgetospeed(&a), ::cfgetospeed(&b));
}

TEST(TerminalRestore, ChannelsPutBackTheConsoleTheyMadeRaw) {
    std::string slave;
    const int master = kvtest::OpenPty(slave);
    const int watch = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    termios before{}, during{}, after{};
    ASSERT_EQ(::tcgetattr(watch, &before), 0);
    {
        kv::Settings settings;
        settings.console = slave;
        kv::TerminalChannels io(settings);
        io.OpenConsole();
        ASSERT_EQ(::tcgetattr(watch, &during), 0);
    }
    ASSERT_EQ(::tcgetattr(watch, &after), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    ExpectSameModes(after, before);
    ::close(watch);
    ::close(master);
}

// The platform tests that build channels, run at a terminal as `make test`
// runs them: the terminal's modes are the same afterwards.
TEST(TerminalRestore, ChannelTestsLeaveTheirTerminalAsItWas) {
    char self[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const termios fresh = FreshModes();
    kvtest::PtySession p(kvtest::PtyOptions().Program(self).Args(
        {"--gtest_filter=Bursts.LargerThanTheDeviceBufferArrivesWholeAtASlowReader:Telnet.*:Utf8Caller.*"}));
    ASSERT_EQ(p.WaitExit(60000), 0) << p.Output();
    EXPECT_NE(p.Output().find("[  PASSED  ]"), std::string::npos) << p.Output();
    ExpectSameModes(p.SlaveModes(), fresh);
}

TEST(ConsoleEncoding, TerminalsShowUtf8UnlessTheLocaleNamesAnotherSet) {
    struct Case {
        const char* what;
        bool terminal;
        bool localeUtf8;
        bool localePlain;
        std::optional<std::string> setting;
        bool utf8;
    };
    const Case cases[] = {
        {"a UTF-8 locale", true, true, false, std::nullopt, true},
        {"C, POSIX or no locale", true, false, true, std::nullopt, true},
        {"a locale of another set", true, false, false, std::nullopt, false},
        {"a file keeps the bytes", false, true, true, std::nullopt, false},
        {"cp437 asked for", true, true, false, "cp437", false},
        {"utf8 asked for, even in a file", false, false, false, "UTF-8", true},
    };
    for (const Case& c : cases) {
        kv::Settings s;
        s.localeUtf8 = c.localeUtf8;
        s.localePlain = c.localePlain;
        s.consoleEncoding = c.setting;
        EXPECT_EQ(kv::ConsoleIsUtf8(s, c.terminal), c.utf8) << c.what;
    }
    kv::Settings bad;
    bad.consoleEncoding = "latin1";
    EXPECT_THROW(kv::ConsoleIsUtf8(bad, true), kv::FatalIoError);
}

// A console terminal in the C locale (a minimal system, `su - bbs`) gets
// code page 437's box drawing as UTF-8, not as raw bytes.
TEST(ConsoleEncoding, PlainLocaleTerminalGetsGlyphs) {
    std::string slave;
    const int master = kvtest::OpenPty(slave);
    kv::Settings settings;
    settings.console = slave;
    settings.localePlain = true;
    {
        kv::TerminalChannels io(settings);
        io.OpenConsole();
        io.WriteConsole(0xCD);
        io.Flush();
    }
    std::string seen;
    char buf[64];
    pollfd p{master, POLLIN, 0};
    while (seen.size() < 3 && ::poll(&p, 1, 1000) == 1) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(seen, "\xE2\x95\x90");  // U+2550
    ::close(master);
}

}  // namespace
