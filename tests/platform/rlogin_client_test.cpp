// The client's end of the rlogin line: the handshake's bytes as the
// server's own reader takes them, the window size message, the server's
// answer, and the whole exchange against the server's side on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "door/platform/rlogin.h"
#include "door/platform/rlogin_client.h"
#include "door/platform/terminal_channels.h"

namespace {

using namespace std::string_literals;
using Answer = kv::RloginAnswerReader::State;

// A listening socket on 127.0.0.1 with a port of its own.
struct Listener {
    int fd = -1;
    std::string port;
    explicit Listener(int backlog = 4) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback listener");
        port = std::to_string(ntohs(a.sin_port));
    }
    ~Listener() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

bool Readable(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & events) != 0;
}

TEST(RloginClientHandshake, BytesAreWhatTheServersReaderTakes) {
    struct Case {
        kv::RloginHandshake hs;
        std::string wire;
    };
    const Case cases[] = {
        {{"s3cr3t", "[XB]Ace", "ansi", "38400"}, "\0s3cr3t\0[XB]Ace\0ansi/38400\0"s},
        // No secret: an empty client user.
        {{"", "Ace$(id);|\"'", "ansi-utf8", "115200"}, "\0\0Ace$(id);|\"'\0ansi-utf8/115200\0"s},
        {{"", "Dumb Dora", "dumb", ""}, "\0\0Dumb Dora\0dumb\0"s},
        // Code page 437 letters go as they are.
        {{"", "Caf\x82", "ansi", "38400"}, "\0\0Caf\x82\0ansi/38400\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hs.serverUser);
        const kv::RloginHello hello = kv::RloginHandshakeBytes(c.hs);
        EXPECT_EQ(hello.fault, "");
        EXPECT_EQ(hello.bytes, c.wire);
        kv::RloginHandshakeReader server;
        ASSERT_EQ(server.Feed(hello.bytes), kv::RloginHandshakeReader::State::Done);
        EXPECT_EQ(server.handshake().serverUser, c.hs.serverUser);
        EXPECT_EQ(server.handshake().clientUser, c.hs.clientUser);
    }
}

TEST(RloginClientHandshake, WhatTheServerWouldRefuseIsNeverSent) {
    const std::string secret =
        "hunter\x7f"
        "2";
    struct Case {
        kv::RloginHandshake hs;
        std::string fault;
    };
    const Case cases[] = {
        {{"", "Ace\x1b[2J", "ansi", "38400"}, "a control byte in the server user"},
        {{"", std::string(kv::kRloginFieldMax + 1, 'a'), "ansi", ""}, "the server user is longer than 64 bytes"},
        {{secret, "Ace", "ansi", ""}, "a control byte in the client user"},
        {{std::string(65, 's'), "Ace", "ansi", ""}, "the client user is longer than 64 bytes"},
        {{"", "Ace", "ansi", std::string(60, '9')}, "the terminal type is longer than 64 bytes"},
        {{"", "A\0ce"s, "ansi", ""}, "a field holds a NUL, or the terminal type a '/'"},
        {{"", "Ace", "ansi/9600", "38400"}, "a field holds a NUL, or the terminal type a '/'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const kv::RloginHello hello = kv::RloginHandshakeBytes(c.hs);
        EXPECT_EQ(hello.fault, c.fault);
        EXPECT_EQ(hello.bytes, "");
        EXPECT_EQ(hello.fault.find("hunter"), std::string::npos);
    }
    // The longest fields the server takes go.
    const std::string longest(kv::kRloginFieldMax, 'x');
    EXPECT_EQ(kv::RloginHandshakeBytes({longest, longest, "ansi", ""}).fault, "");
}

TEST(RloginClientHandshake, TerminalTypeReadsBackAsTheCallersTerminal) {
    struct Case {
        bool ansi;
        bool utf8;
        const char* type;
        bool serverUtf8;
    };
    const Case cases[] = {
        {true, false, "ansi", false},
        {true, true, "ansi-utf8", true},
        {false, false, "dumb", false},
        // No type says "UTF-8 without ANSI": code page 437, translated here.
        {false, true, "dumb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string type = kv::RloginTerminalType(c.ansi, c.utf8);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(kv::RloginTerminalTakesAnsi(type), c.ansi);
        EXPECT_EQ(kv::RloginTerminalIsUtf8(type), c.serverUtf8);
        EXPECT_EQ(kv::RloginServerIsUtf8(c.ansi, c.utf8), c.serverUtf8);
    }
}

TEST(RloginClientWindow, MessageIsWhatTheServerTakesOutOfTheKeys) {
    struct Case {
        kv::WindowSize size;
        std::string wire;
    };
    const Case cases[] = {
        {{24, 80}, "\xff\xffss\x00\x18\x00\x50\x00\x00\x00\x00"s},
        {{1000, 300}, "\xff\xffss\x03\xe8\x01\x2c\x00\x00\x00\x00"s},
    };
    for (const Case& c : cases) {
        const std::string m = kv::RloginWindowMessage(c.size);
        EXPECT_EQ(m, c.wire);
        kv::RloginInput server;
        std::string keys;
        for (const char b : "a"s + m + "b") {
            std::uint8_t out[4];
            const int n = server.Feed(static_cast<std::uint8_t>(b), out);
            keys.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(keys, "ab");
        ASSERT_TRUE(server.window());
        EXPECT_EQ(server.window()->rows, c.size.rows);
        EXPECT_EQ(server.window()->columns, c.size.columns);
    }
}

TEST(RloginClientAnswer, AcceptedOrRefusedAtEverySplit) {
    struct Case {
        std::string wire;
        Answer state;
        std::string rest;
        std::string refusal;
    };
    const std::string longLine(300, 'z');
    const std::string note = "Press a key to go back (the line closes by itself in 30 s).\r\n";
    const Case cases[] = {
        // The game's first screens: a clear, a colour, a blank line.
        {"\0\fView the ANSI Screen? "s, Answer::Accepted, "\fView the ANSI Screen? ", ""},
        {"\0\x1b[0;37mkorvash: "s, Answer::Accepted, "\x1b[0;37mkorvash: ", ""},
        {"\0 \r\nkorvash: x\r\n"s, Answer::Accepted, " \r\nkorvash: x\r\n", ""},
        // Only the whole lead makes a refusal.
        {"\0korvash; hi\r\n"s, Answer::Accepted, "korvash; hi\r\n", ""},
        {"\0Korvash: hi\r\n"s, Answer::Accepted, "Korvash: hi\r\n", ""},
        // The server's refusal, with the note or without; what follows the
        // first line is not the caller's.
        {"\0korvash: wrong secret\r\n"s + note, Answer::Refused, "", "korvash: wrong secret"},
        {"\0korvash: no rlogin handshake within 2 s\r\n"s, Answer::Refused, "",
         "korvash: no rlogin handshake within 2 s"},
        // rlogind's form, and one that leaves out the byte 1.
        {"\x01korvash: wrong secret\r\n", Answer::Refused, "", "korvash: wrong secret"},
        {"Permission denied.\n", Answer::Refused, "", "Permission denied."},
        // A line that would drive the caller's terminal is shown inert.
        {"\x01no\x1b[2J\x07 way\r\n", Answer::Refused, "", "no?[2J? way"},
        {"\0korvash: no\x1b[2J way\r\n"s, Answer::Refused, "", "korvash: no?[2J way"},
        {"\x01" + longLine + "\r\n", Answer::Refused, "", longLine.substr(0, kv::RloginAnswerReader::kRefusalMax)},
        {"\0korvash: "s + longLine + "\r\n", Answer::Refused, "",
         ("korvash: " + longLine).substr(0, kv::RloginAnswerReader::kRefusalMax)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        for (std::size_t at = 0; at <= c.wire.size(); ++at) {
            kv::RloginAnswerReader r;
            r.Feed(c.wire.substr(0, at));
            ASSERT_EQ(r.Feed(c.wire.substr(at)), c.state) << at;
            EXPECT_EQ(r.Rest(), c.rest) << at;
            EXPECT_EQ(r.Refusal(), c.refusal) << at;
        }
    }
    // What follows an accepting NUL is the caller's, whenever it comes.
    kv::RloginAnswerReader accepted;
    accepted.Feed("\0a"s);
    accepted.Feed("\nb");
    EXPECT_EQ(accepted.Rest(), "a\nb");
}

TEST(RloginClientAnswer, TheLineClosingOrStallingSettlesIt) {
    struct Case {
        std::string wire;
        Answer fed;
        Answer closed;
        Answer settled;
        std::string rest;
        std::string refusal;
    };
    const Case cases[] = {
        // The NUL and no more, or a screen begun like the lead.
        {"\0"s, Answer::More, Answer::Accepted, Answer::Accepted, "", ""},
        {"\0korvash"s, Answer::More, Answer::Accepted, Answer::Accepted, "korvash", ""},
        // A close ends a refusal's line; a stall does not.
        {"\0korvash: gone"s, Answer::More, Answer::Refused, Answer::More, "", "korvash: gone"},
        {"\x01gone", Answer::More, Answer::Refused, Answer::More, "", "gone"},
        // Nothing is no answer.
        {"", Answer::More, Answer::More, Answer::More, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        kv::RloginAnswerReader closing;
        EXPECT_EQ(closing.Feed(c.wire), c.fed);
        EXPECT_EQ(closing.Close(), c.closed);
        EXPECT_EQ(closing.Rest(), c.rest);
        EXPECT_EQ(closing.Refusal(), c.refusal);
        kv::RloginAnswerReader stalling;
        stalling.Feed(c.wire);
        EXPECT_EQ(stalling.Settle(), c.settled);
        if (c.settled == Answer::Accepted) {
            EXPECT_EQ(stalling.Rest(), c.rest);
        }
    }
}

// The client against the server's own side: the handshake read off the
// socket, the NUL and the urgent request, the window size sent back.
TEST(RloginClientLine, HandshakeAnswerAndWindowSizeWithTheServersSide) {
    Listener listener;
    const kv::TcpConnection c = kv::ConnectTcp("127.0.0.1", listener.port, std::chrono::seconds(5));
    ASSERT_GE(c.fd, 0) << c.fault;
    const int server = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    const kv::RloginHello hello = kv::RloginHandshakeBytes({"s3cr3t", "[XB]Ace", "ansi", "38400"});
    ASSERT_EQ(::send(c.fd, hello.bytes.data(), hello.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hello.bytes.size()));
    const kv::RloginArrival arrival = kv::ReadRloginHandshake(server, std::chrono::seconds(5));
    ASSERT_EQ(arrival.outcome, kv::RloginArrival::Outcome::Done) << arrival.fault;
    EXPECT_EQ(arrival.handshake.clientUser, "s3cr3t");
    EXPECT_EQ(arrival.handshake.serverUser, "[XB]Ace");
    EXPECT_EQ(arrival.handshake.terminalType, "ansi");
    EXPECT_EQ(arrival.handshake.speed, "38400");

    // The server's side of an accepted call: the NUL goes out at the head
    // of the first screen, the urgent request behind it.
    kv::ReadyRloginLine(server);
    kv::Settings settings;
    settings.console = "none";
    kv::TerminalChannels io(settings);
    io.UseRloginLine(server, arrival.rest, false);
    kv::DropFileInfo drop;
    drop.ansiFlag = 1;
    io.OpenForCall(drop, false);
    io.WriteText("\fView the ANSI Screen? ", true);
    io.Flush();
    ASSERT_TRUE(Readable(c.fd, POLLPRI, 5000));
    std::optional<std::uint8_t> control;
    for (int tries = 0; tries < 100 && !(control = kv::ReadUrgentByte(c.fd)); ++tries) ::usleep(10000);
    ASSERT_TRUE(control);
    EXPECT_EQ(*control, kv::kRloginWindowRequest);
    // Taken out of band: it never reaches the stream, and twice is none.
    EXPECT_FALSE(kv::ReadUrgentByte(c.fd));
    kv::RloginAnswerReader answer;
    char buf[64];
    while (answer.state() == Answer::More && Readable(c.fd, POLLIN, 5000)) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        answer.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    ASSERT_EQ(answer.state(), Answer::Accepted);
    EXPECT_EQ(answer.Rest(), "\fView the ANSI Screen? ");

    const std::string window = kv::RloginWindowMessage({30, 100}) + "y";
    ASSERT_EQ(::send(c.fd, window.data(), window.size(), MSG_NOSIGNAL), static_cast<ssize_t>(window.size()));
    kv::RloginInput input;
    std::string keys;
    while (keys.empty() && Readable(server, POLLIN, 5000)) {
        const ssize_t n = ::recv(server, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        for (ssize_t i = 0; i < n; ++i) {
            std::uint8_t out[4];
            const int k = input.Feed(static_cast<std::uint8_t>(buf[i]), out);
            keys.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(k));
        }
    }
    EXPECT_EQ(keys, "y");
    ASSERT_TRUE(input.window());
    EXPECT_EQ(input.window()->rows, 30);
    EXPECT_EQ(input.window()->columns, 100);
    ::close(server);
    ::close(c.fd);
}

// The server's refusal as its own code sends it is what the client reads
// as one, whether the server still holds the line for a key or has closed
// it: the two ends change together or this fails.
TEST(RloginClientLine, TheServersRefusalReadsAsOne) {
    struct Case {
        std::string reason;
        std::string note;
        bool closes;
    };
    const Case cases[] = {
        {"wrong secret", "Press a key to go back (the line closes by itself in 30 s).", false},
        {"no rlogin handshake within 2 s", "", true},
    };
    Listener listener;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const kv::TcpConnection client = kv::ConnectTcp("127.0.0.1", listener.port, std::chrono::seconds(5));
        ASSERT_GE(client.fd, 0) << client.fault;
        const int server = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(server, 0);
        kv::RefuseRlogin(server, c.reason, c.note);
        if (c.closes) ::close(server);
        kv::RloginAnswerReader answer;
        char buf[256];
        ssize_t n = 0;
        while (answer.state() == Answer::More && Readable(client.fd, POLLIN, 5000) &&
               (n = ::recv(client.fd, buf, sizeof buf, 0)) > 0)
            answer.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        if (n == 0) answer.Close();
        EXPECT_EQ(answer.state(), Answer::Refused);
        EXPECT_EQ(answer.Refusal(), "korvash: " + c.reason);
        if (!c.closes) ::close(server);
        ::close(client.fd);
    }
}

TEST(RloginClientLine, ConnectSaysWhyNot) {
    std::string port;
    {
        const Listener gone;
        port = gone.port;
    }
    const kv::TcpConnection refused = kv::ConnectTcp("127.0.0.1", port, std::chrono::seconds(5));
    EXPECT_EQ(refused.fd, -1);
    EXPECT_EQ(refused.fault, "Connection refused");

    // A server whose queue is full never answers: the wait ends on time.
    Listener full(0);
    std::vector<kv::TcpConnection> queued;
    for (int i = 0; i < 2; ++i)
        queued.push_back(kv::ConnectTcp("127.0.0.1", full.port, std::chrono::milliseconds(200)));
    const auto start = std::chrono::steady_clock::now();
    const kv::TcpConnection late = kv::ConnectTcp("127.0.0.1", full.port, std::chrono::milliseconds(200));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(late.fd, -1);
    EXPECT_EQ(late.fault, "Connection timed out");
    EXPECT_LT(took, std::chrono::seconds(2));
    for (const kv::TcpConnection& q : queued)
        if (q.fd >= 0) ::close(q.fd);
}

}  // namespace
