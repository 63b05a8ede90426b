// The rlogin line: the handshake as clients send it, the window size taken
// out of the keys, and the line itself on a loopback socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "door/platform/rlogin.h"
#include "door/platform/terminal_channels.h"

#include "tests/support/tcp_pair.h"

namespace {

using namespace std::string_literals;
using State = kv::RloginHandshakeReader::State;

using kvtest::TcpPair;

using kvtest::SendAll;

// Builds the client's 12-byte message: FF FF, "ss", then rows, columns and two pixel sizes left at
// 0, each as 16 bits with the high byte first. For 50 rows and 132 columns the numbers are 00 32
// 00 84 00 00 00 00.
std::string WindowMessage(int rows, int cols) {
    std::string m =
        "\xff\xff"
        "ss";
    for (int v : {rows, cols, 0, 0}) {
        m.push_back(static_cast<char>(v >> 8));
        m.push_back(static_cast<char>(v & 0xFF));
    }
    return m;
}

// Each wire is fed in two pieces, cut at every place. Cuts past the final NUL also check that
// bytes fed after the reader is done are added to the rest: in the first case, a cut just before
// the "\r" still leaves it there.
TEST(RloginHandshake, WhatClientsSendAtEverySplit) {
    struct Case {
        std::string wire;
        kv::RloginHandshake want;
        std::string rest;
    };
    // The wanted fields stand in wire order: client user, server user, terminal type, speed. The
    // speed is what follows the '/' in the third field, and is empty without one.
    const Case cases[] = {
        // A BBS's DoorParty-style module: no wait for the NUL, a key in the same segment.
        {"\0sysopace\0[XA]sysopace\0ansi\0"s + "\r", {"sysopace", "[XA]sysopace", "ansi", ""}, "\r"},
        {"\0sysopace\0[XA]sysopace\0xterm-256color\0"s, {"sysopace", "[XA]sysopace", "xterm-256color", ""}, ""},
        // Debian's rlogin, and plink with an empty client user.
        {"\0root\0doorguy\0ansi/38400\0"s, {"root", "doorguy", "ansi", "38400"}, ""},
        {"\0\0doorguy\0xterm/38400\0"s + "ab\xff", {"", "doorguy", "xterm", "38400"}, "ab\xff"},
    };
    for (const Case& c : cases) {
        for (std::size_t at = 0; at <= c.wire.size(); ++at) {
            kv::RloginHandshakeReader r;
            r.Feed(c.wire.substr(0, at));
            ASSERT_EQ(r.Feed(c.wire.substr(at)), State::Done) << at;
            EXPECT_EQ(r.handshake().clientUser, c.want.clientUser);
            EXPECT_EQ(r.handshake().serverUser, c.want.serverUser);
            EXPECT_EQ(r.handshake().terminalType, c.want.terminalType);
            EXPECT_EQ(r.handshake().speed, c.want.speed);
            EXPECT_EQ(r.Rest(), c.rest) << "split at " << at;
        }
    }
}

TEST(RloginHandshake, HostileOnesAreRefusedWithTheirReason) {
    // One byte over the limit and exactly at it: 65 and 64 bytes.
    const std::string longField(kv::kRloginFieldMax + 1, 'a');
    const std::string fullField(kv::kRloginFieldMax, 'a');
    struct Case {
        std::string wire;
        const char* fault;  // nullptr: still incomplete
    };
    // A field of 65 bytes is refused before its closing NUL arrives, so a caller cannot make the
    // reader collect without end. One of exactly 64 bytes with no NUL yet may still be completed,
    // so the reader goes on asking for more.
    const Case cases[] = {
        {"root\0doorguy\0ansi\0"s, "the handshake does not start with a NUL"},
        {"\0ro\x1bot\0doorguy\0ansi\0"s, "a control byte in the client user"},
        {"\0root\0door\x7fguy\0ansi\0"s, "a control byte in the server user"},
        {"\0root\0doorguy\0an\rsi\0"s, "a control byte in the terminal type"},
        {"\0"s + longField + "\0doorguy\0ansi\0"s, "the client user is longer than 64 bytes"},
        {"\0root\0"s + longField, "the server user is longer than 64 bytes"},
        {"\0root\0"s + fullField + "\0"s + fullField, nullptr},
        {"\0root\0doorguy\0ansi"s, nullptr},
    };
    for (const Case& c : cases) {
        kv::RloginHandshakeReader r;
        const State st = r.Feed(c.wire);
        if (c.fault == nullptr) {
            EXPECT_EQ(st, State::More);
        } else {
            EXPECT_EQ(st, State::Bad);
            EXPECT_EQ(r.Fault(), c.fault);
        }
    }
}

TEST(RloginHandshake, TerminalTypeGivesAnsiAndEncoding) {
    struct Case {
        const char* type;
        bool ansi, utf8;
    };
    // Case does not matter. UTF-8 is taken from an xterm name or a "-utf8" or "-UTF-8" ending;
    // "utf8x" and "screen.xterm" hold the same words in the wrong place and stay code page 437.
    const Case cases[] = {{"ansi", true, false},     {"xterm-256color", true, true},
                          {"XTERM", true, true},     {"vt100", true, false},
                          {"ansi-utf8", true, true}, {"linux-UTF-8", true, true},
                          {"dumb", false, false},    {"", false, false},
                          {"utf8x", true, false},    {"screen.xterm", true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(kv::RloginTerminalTakesAnsi(c.type), c.ansi) << c.type;
        EXPECT_EQ(kv::RloginTerminalIsUtf8(c.type), c.utf8) << c.type;
    }
}

// The keys hold beginnings of a window message that come to nothing: one FF, two, two with an 's',
// and three. The reader has to hold such bytes back until the next one decides, then hand them
// over in order. The real message is put in at every position, even inside those false starts.
TEST(RloginInput, WindowSizeLeavesTheKeysWhereverItComes) {
    const std::string keys =
        "a\xff"
        "b\xff\xff"
        "c\xff\xffs"
        "d\xff\xff\xff"
        "e";
    for (std::size_t at = 0; at <= keys.size(); ++at) {
        const std::string wire = keys.substr(0, at) + WindowMessage(50, 132) + keys.substr(at);
        kv::RloginInput in;
        std::string got;
        for (char c : wire) {
            // One byte in can bring out four: after FF FF 's', a 'd' shows that no message is
            // coming, and the three held bytes leave together with it.
            std::uint8_t out[4];
            const int n = in.Feed(static_cast<std::uint8_t>(c), out);
            got.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got, keys) << "message at " << at;
        ASSERT_TRUE(in.window().has_value()) << at;
        EXPECT_EQ(in.window()->rows, 50);
        EXPECT_EQ(in.window()->columns, 132);
    }
}

TEST(RloginLine, FirstKeysRawBytesAndTheWindowSize) {
    TcpPair pair;
    kv::Settings settings;
    settings.console = "none";
    kv::TerminalChannels io(settings);
    // "y\r" stands for keys that arrived in the same read as the handshake. They are read below
    // before the caller has sent anything on the socket.
    io.UseRloginLine(pair.door, "y\r", false);
    kv::DropFileInfo drop;
    drop.ansiFlag = 1;
    io.OpenForCall(drop, false);
    EXPECT_FALSE(io.Telnet());
    // The size assumed until the client reports its own.
    EXPECT_EQ(io.Window().columns, 80);
    EXPECT_EQ(io.Window().rows, 25);

    EXPECT_EQ(io.ReadRemote(), 'y');
    EXPECT_EQ(io.ReadRemote(), '\r');
    // The NUL that accepts the handshake goes out with the first screen, in
    // one write, and the urgent byte that asks for the window size after
    // it: sent on their own, each held the screen back through a port
    // forward.
    io.Flush();
    // With no screen text written yet, a flush must send neither the NUL nor the urgent byte, so
    // both kinds of data are polled for and the wait has to run out.
    pollfd urgent{pair.caller, POLLIN | POLLPRI, 0};
    EXPECT_EQ(::poll(&urgent, 1, 20), 0);
    io.WriteText("Hi", true);
    io.Flush();
    // Waiting for the urgent byte alone means that the screen sent ahead of it has arrived too, so
    // a single read finds the NUL and "Hi" together. The urgent byte is not counted among those
    // three, as it is fetched apart with MSG_OOB.
    urgent.events = POLLPRI;
    ASSERT_EQ(::poll(&urgent, 1, 2000), 1);
    char first[4] = {};
    ASSERT_EQ(::recv(pair.caller, first, sizeof first, 0), 3);
    EXPECT_EQ(std::string(first, 3), std::string("\0Hi", 3));
    char ask = 0;
    ASSERT_EQ(::recv(pair.caller, &ask, 1, MSG_OOB), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(ask), 0x80);
    io.WriteText("!", true);
    io.Flush();
    // Takes the "!" off the stream, so that the three-byte read further down starts at its own
    // text.
    ASSERT_EQ(::recv(pair.caller, first, 1, 0), 1);
    EXPECT_EQ(::recv(pair.caller, &ask, 1, MSG_OOB | MSG_DONTWAIT), -1);  // asked once only
    // The FF behind the message might begin another one; it is released as a key once the DEL
    // follows. Both keys are read before the size is checked, so the message ahead of them has
    // been taken in by then.
    SendAll(pair.caller, WindowMessage(40, 100) + "\xff\x7f");
    EXPECT_EQ(io.ReadRemote(), 0xFF);
    EXPECT_EQ(io.ReadRemote(), '\b');  // DEL is the caller's backspace
    EXPECT_EQ(io.Window().rows, 40);
    EXPECT_EQ(io.Window().columns, 100);

    // Telnet would double the FF. On this line three bytes written are three bytes received.
    io.WriteText("\xff\xcd\f", true);
    io.Flush();
    char buf[8] = {};
    ASSERT_EQ(::recv(pair.caller, buf, sizeof buf, 0), 3);
    EXPECT_EQ(std::string(buf, 3), "\xff\xcd\f");
    EXPECT_TRUE(io.SentSinceLastKey());
    EXPECT_FALSE(io.AwaitRemoteKey(std::chrono::milliseconds(50)));
    SendAll(pair.caller, "x");
    EXPECT_TRUE(io.AwaitRemoteKey(std::chrono::milliseconds(2000)));
}

TEST(RloginLine, HandshakeOffTheSocketAndItsAnswer) {
    {
        TcpPair pair;
        SendAll(pair.caller, "\0root\0doorguy\0"s);
        // The handshake comes in two parts 20 ms apart, so one read cannot complete it. The "q"
        // behind its last NUL is already a key and must end up in the rest.
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SendAll(pair.caller, "ansi/38400\0q"s);
        });
        const kv::RloginArrival a = kv::ReadRloginHandshake(pair.door, std::chrono::milliseconds(5000));
        // Joined before the first ASSERT, which returns from the test on failure: destroying a
        // thread that is still joinable ends the whole program.
        late.join();
        ASSERT_EQ(a.outcome, kv::RloginArrival::Outcome::Done);
        EXPECT_EQ(a.handshake.serverUser, "doorguy");
        EXPECT_EQ(a.rest, "q");
        kv::ReadyRloginLine(pair.door);
        int noDelay = 0;
        socklen_t size = sizeof noDelay;
        ASSERT_EQ(::getsockopt(pair.door, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
        EXPECT_NE(noDelay, 0);
        char b = 1;
        pollfd p{pair.caller, POLLPRI, 0};
        kv::AskRloginWindow(pair.door);
        // An MSG_OOB read does not wait for urgent data to arrive, so the poll has to come first.
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        ASSERT_EQ(::recv(pair.caller, &b, 1, MSG_OOB), 1);
        EXPECT_EQ(static_cast<std::uint8_t>(b), 0x80);
        const auto ends = kv::TcpEnds(pair.door);
        ASSERT_TRUE(ends.has_value());
        EXPECT_EQ(ends->peer, "127.0.0.1");
    }
    {
        TcpPair pair;
        SendAll(pair.caller, "\0root\0"s);
        const auto start = std::chrono::steady_clock::now();
        const kv::RloginArrival a = kv::ReadRloginHandshake(pair.door, std::chrono::milliseconds(100));
        EXPECT_EQ(a.outcome, kv::RloginArrival::Outcome::TimedOut);
        // Ten milliseconds less than the time allowed, to leave room for timer rounding.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    }
    {
        TcpPair pair;
        SendAll(pair.caller, "\0root\0"s);
        ::shutdown(pair.caller, SHUT_WR);
        // The caller has shut its sending side halfway through the handshake. That is reported as
        // closed, not as a timeout after the full five seconds.
        EXPECT_EQ(kv::ReadRloginHandshake(pair.door, std::chrono::milliseconds(5000)).outcome,
                  kv::RloginArrival::Outcome::Closed);
    }
}

}  // namespace
