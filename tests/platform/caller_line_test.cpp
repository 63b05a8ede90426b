// The caller's line as hosts hand it over: a telnet socket, a serial line,
// a UTF-8 terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "door/base/errors.h"
#include "door/platform/line_codec.h"
#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"
#include "tests/support/tcp_pair.h"

namespace {

// Checks what the door reads from and writes to a caller's line, byte for byte. In-memory tests
// feed a decoder directly. The channel tests give one end of a TCP pair, local socket pair or pty
// to TerminalChannels, call OpenForCall before any read or write, and play the caller on the other
// end. The last group forks the real door binary with the socket as descriptor 3 and talks to it
// prompt by prompt, then checks its exit code, its output and the file it saved.
const std::string kIac = "\xff";
const std::string kWill = "\xfb", kDo = "\xfd", kWont = "\xfc", kSb = "\xfa", kSe = "\xf0";

// A single decoder takes the whole string one byte at a time, so a command is recognised by state
// kept between calls. A negative result means the byte gave no data; 255 is ordinary data and
// comes back as a positive number.
template <class Decoder>
std::string Decode(const std::string& in) {
    Decoder d;
    std::string out;
    for (char c : in) {
        const int b = d.Feed(static_cast<std::uint8_t>(c));
        if (b >= 0) out.push_back(static_cast<char>(b));
    }
    return out;
}

using kvtest::TcpPair;

using kvtest::SendAll;

// What arrives on fd within ms, until `want` bytes are in.
std::string Receive(int fd, std::size_t want, int ms = 2000) {
    // Polls in slices of 20 ms so the deadline is looked at again even on a silent line. Tests
    // that must prove nothing extra was sent ask for one byte more than they expect: the call then
    // waits out its full time and any surplus shows up in the result.
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // End of stream or a read error ends the wait early, and the bytes gathered so far are
        // still returned.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// The defaults describe a remote caller without a usable handle (type 0, descriptor -1), so the
// line has to come from the settings. Only the handle and serial tests change these values.
kv::DropFileInfo RemoteDrop(int commType = 0, int handle = -1) {
    kv::DropFileInfo d;
    d.remoteFlag = 1;
    d.comPort = 1;
    d.baudText = "38400";
    d.ansiFlag = 1;
    d.commType = commType;
    d.commHandle = handle;
    return d;
}

// An empty `com` leaves the choice of line to the drop file, and an empty `encoding` leaves the
// line on code page 437 bytes.
kv::Settings Settings(std::optional<std::string> com, std::optional<std::string> encoding = std::nullopt) {
    kv::Settings s;
    s.com = std::move(com);
    s.console = "none";
    s.encoding = std::move(encoding);
    return s;
}

// What the readers get from `wire` sent in two parts split at `at`, the
// second part only once the first has been taken in.
std::string ReadAfterSplit(kv::TerminalChannels& io, int caller, const std::string& wire, std::size_t at,
                           std::size_t dataBytes) {
    SendAll(caller, wire.substr(0, at));
    // The rest is sent from a second thread because ReadRemote blocks. When the split falls inside
    // a command, this thread is already waiting in the middle of it, and the decoder has to pick
    // up where it stopped.
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SendAll(caller, wire.substr(at));
    });
    std::string got;
    // `dataBytes` must be the number of bytes the readers are due after decoding, not the length
    // of the wire. One too many would block here, since nothing more is coming.
    for (std::size_t i = 0; i < dataBytes; ++i) got.push_back(static_cast<char>(io.ReadRemote()));
    // The thread uses `wire` and `at` by reference, so it has to finish before this function
    // returns.
    rest.join();
    return got;
}

TEST(Telnet, CommandsNeverReachTheReaders) {
    struct Case {
        std::string wire;
        std::string data;
    };
    // Inside a subnegotiation a doubled 255 does not end it: in the XTERM case the "x" after it is
    // still swallowed and only "e" comes out. A 255 followed by another command does end it: in
    // the case that is never closed, DO cuts the subnegotiation short, takes \x01 as its option,
    // and "h" is data.
    const Case cases[] = {
        {kIac + kWill + "\x01" + "a" + kIac + kDo + "\x03" + "b", "ab"},
        {kIac + kWont + kIac + "c", "c"},                               // the option byte may be 255 itself
        {kIac + kSb + "\x1f\x00\x50\x00\x19" + kIac + kSe + "d", "d"},  // window size
        {kIac + kSb + "\x18\x00" + "XTERM" + kIac + kIac + "x" + kIac + kSe + "e", "e"},
        {kIac + kIac + "f" + kIac + "\xf1" + kIac + "\xf9" + "g",
         "\xff"
         "fg"},                                                  // data 255, NOP, GA
        {kIac + kSb + "\x01" + kIac + kDo + "\x01" + "h", "h"},  // a subnegotiation never closed
        {"\r\x00"
         "i\r\n",
         "\r\x00"
         "i\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode<kv::TelnetInput>(c.wire), c.data);
}

TEST(Telnet, UnclosedSubnegotiationEndsAtItsBound) {
    constexpr std::size_t kMax = kv::TelnetInput::kMaxSubnegotiation;
    // The option byte counts towards the bound, so after this opening one byte is used and kMax -
    // 1 are left.
    const std::string open = kIac + kSb + "\x18";  // terminal type, never closed
    struct Case {
        const char* name;
        std::string wire;
        std::string data;
    };
    // Counting from the option byte, 1 + (kMax - 1) bytes fill the bound and "ok" is data again.
    // With kMax + 9 letters, kMax - 1 are swallowed and the other 10 come through. A doubled 255
    // uses two places: 1 + (kMax - 3) + 2 = kMax. A command that starts on the last place is still
    // taken whole, so its option byte does not leak out as a key, and a new SB starts the count
    // again from zero.
    const Case cases[] = {
        {"bound_then_keys", open + std::string(kMax - 1, 'q') + "ok", "ok"},
        {"past_the_bound_is_data", open + std::string(kMax + 9, 'q') + "ok", std::string(10, 'q') + "ok"},
        {"closed_just_inside", open + std::string(kMax - 2, 'q') + kIac + kSe + "ok", "ok"},
        {"command_on_the_bound", open + std::string(kMax - 2, 'q') + kIac + kWill + "\x01" + "ok", "ok"},
        {"doubled_iac_counts_twice", open + std::string(kMax - 3, 'q') + kIac + kIac + "ok", "ok"},
        {"a_second_one_counts_afresh",
         open + std::string(kMax - 3, 'q') + kIac + kSb + "\x1f" + std::string(kMax - 1, 'q') + "ok", "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode<kv::TelnetInput>(c.wire), c.data) << c.name;
}

TEST(Telnet, SocketLineAtEverySplit) {
    // Enter as a telnet client sends it (CR NUL), between negotiations.
    const std::string wire = kIac + kDo + "\x01" + "y" + kIac + kSb + "\x1f\x00\x50\x00\x19" + kIac + kSe + "\xff\xff" +
                             "z" + kIac + kWill + "\x1f" + std::string("\r\0", 2);
    // Both ends are included: at 0 the first part is empty, at wire.size() the second is.
    for (std::size_t at = 0; at <= wire.size(); ++at) {
        // A new connection and new channels for each split, so no half-read command is carried
        // into the next round.
        TcpPair pair;
        kv::TerminalChannels io(Settings("fd:" + std::to_string(pair.door)));
        io.OpenForCall(RemoteDrop(), false);
        ASSERT_TRUE(io.Telnet());
        // Four bytes are due: "y", the doubled 255 as one, "z", and the CR of the Enter. The NUL
        // after the CR is not waited for.
        EXPECT_EQ(ReadAfterSplit(io, pair.caller, wire, at, 4), "y\xffz\r") << "split at " << at;
    }
}

TEST(Telnet, OutputDoublesIacAndSendsNothingElse) {
    TcpPair pair;
    kv::TerminalChannels io(Settings("fd:" + std::to_string(pair.door)));
    io.OpenForCall(RemoteDrop(), false);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(pair.door, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    // With Nagle's algorithm on, a single echoed key could be held back until the caller
    // acknowledged earlier output.
    EXPECT_NE(nodelay, 0);
    for (char c : std::string("A\xff\xfe\x1b[0m\r\n\x0c")) io.WriteRemote(static_cast<std::uint8_t>(c));
    io.Flush();
    // Only the 255 is doubled. The 254 next to it, the escape sequence, the line end and the form
    // feed go out as they are.
    const std::string want = "A\xff\xff\xfe\x1b[0m\r\n\x0c";
    EXPECT_EQ(Receive(pair.caller, want.size() + 1, 300), want);  // nothing before, between or after
}

TEST(Telnet, NotSpokenOnPipesOrLocalSockets) {
    // A local socket is a stream socket too, so being a socket is not enough to turn telnet on.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    kv::TerminalChannels io(Settings("fd:" + std::to_string(sv[0])));
    io.OpenForCall(RemoteDrop(), false);
    EXPECT_FALSE(io.Telnet());
    io.WriteRemote(0xFF);
    io.Flush();
    // Asking for two bytes is what would catch a doubled 255.
    EXPECT_EQ(Receive(sv[1], 2, 200), "\xff");
    ::close(sv[0]);
    ::close(sv[1]);
}

TEST(Door32Handle, UsedOnlyWhenItIsAnOpenDescriptorOfItsKind) {
    TcpPair pair;
    // An open descriptor that is neither a socket nor a terminal, so it is the wrong kind for both
    // handle types.
    const int file = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    using K = kv::RemoteChoice::Kind;
    struct Case {
        const char* name;
        std::optional<std::string> com;
        int commType;
        int handle;
        K kind;
        int fd;
    };
    // Type 2 needs a socket and type 1 a terminal; type 0 is a local session and its handle is
    // ignored even when it is a good socket. A handle that does not fit falls back to stdio with
    // descriptor -1. A line named in the settings wins over the handle, and "fd:" accepts
    // /dev/null although it is not a socket.
    const Case cases[] = {
        {"socket", std::nullopt, 2, pair.door, K::Descriptor, pair.door},
        {"closed", std::nullopt, 2, 987, K::Stdio, -1},
        {"negative", std::nullopt, 2, -5, K::Stdio, -1},
        {"not_a_socket", std::nullopt, 2, file, K::Stdio, -1},
        {"serial_not_a_terminal", std::nullopt, 1, file, K::Stdio, -1},
        {"local", std::nullopt, 0, pair.door, K::Stdio, -1},
        {"stdio_named", "stdio", 2, pair.door, K::Stdio, -1},
        {"fd_named", "fd:" + std::to_string(file), 2, pair.door, K::Descriptor, file},
    };
    for (const Case& c : cases) {
        kv::DropFileInfo d = RemoteDrop(c.commType, c.handle);
        const kv::RemoteChoice r = kv::ChooseRemote(Settings(c.com), d);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.fd, c.fd) << c.name;
    }
    ::close(file);
    // A named descriptor that is not open is the sysop's mistake: fatal.
    EXPECT_THROW(kv::ChooseRemote(Settings("fd:987"), RemoteDrop()), kv::FatalIoError);
}

TEST(Utf8Caller, GlyphsOutAndBackInAtEverySplit) {
    // Output: every high byte as its glyph, over telnet too (never a 255 on
    // the wire), and a clear that UTF-8 terminals understand.
    {
        TcpPair pair;
        kv::TerminalChannels io(Settings("fd:" + std::to_string(pair.door), "UTF8"));
        io.OpenForCall(RemoteDrop(), false);
        ASSERT_TRUE(io.RemoteUtf8());
        // The form feed turns into the ANSI sequences for clear and cursor home. Byte 0xFF is a
        // no-break space in code page 437 and goes out as C2 A0, so telnet finds no 255 to double.
        for (char c : std::string("\x0c"
                                  "Caf\x82 \xc9\xcd\xbb \xff!"))
            io.WriteRemote(static_cast<std::uint8_t>(c));
        io.Flush();
        const std::string want =
            "\x1b[2J\x1b[H"
            "Caf\u00e9 \u2554\u2550\u2557 \u00a0!";
        EXPECT_EQ(Receive(pair.caller, want.size() + 1, 300), want);
    }
    // Input: back to code page 437; what it cannot show is '?', broken
    // UTF-8 and C1 controls are dropped, ASCII controls still cleaned up.
    const std::string typed = "Caf\u00e9\u20ac\u2554x\xc3(\xc2\x85\xe2\x82y\x1b[A\r";
    // The euro sign has no place in code page 437 and becomes '?'. C3 is dropped because '('
    // cannot continue it, but the '(' itself is kept; E2 82 before "y" goes the same way. C2 85 is
    // a C1 control and the arrow key an escape sequence, so both vanish.
    const std::string want = "Caf\x82?\xc9x(y\r";
    // Many of these splits fall inside a UTF-8 character or the arrow sequence, so the first half
    // must be held over to the next read.
    for (std::size_t at = 0; at <= typed.size(); ++at) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        kv::TerminalChannels io(Settings("fd:" + std::to_string(sv[0]), "utf-8"));
        io.OpenForCall(RemoteDrop(), false);
        // The closing CR comes after everything that has to be dropped, so reading up to it shows
        // that none of that got through.
        EXPECT_EQ(ReadAfterSplit(io, sv[1], typed, at, want.size()), want) << "split at " << at;
        ::close(sv[0]);
        ::close(sv[1]);
    }
}

TEST(Utf8Caller, EncodingSetting) {
    EXPECT_FALSE(kv::RemoteEncodingIsUtf8(std::nullopt));
    EXPECT_FALSE(kv::RemoteEncodingIsUtf8(std::string("cp437")));
    EXPECT_FALSE(kv::RemoteEncodingIsUtf8(std::string("")));
    EXPECT_TRUE(kv::RemoteEncodingIsUtf8(std::string("Utf-8")));
    // An unknown name is fatal, not quietly treated as code page 437.
    EXPECT_THROW(kv::RemoteEncodingIsUtf8(std::string("latin1")), kv::FatalIoError);
    // Without the setting the line carries code page 437 bytes unchanged.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    kv::TerminalChannels io(Settings("fd:" + std::to_string(sv[0])));
    io.OpenForCall(RemoteDrop(), false);
    for (char c : std::string("\x0c\x82")) io.WriteRemote(static_cast<std::uint8_t>(c));
    io.Flush();
    // The form feed stays one byte here; it becomes a clear sequence only on a UTF-8 line. The
    // third byte asked for would show any expansion.
    EXPECT_EQ(Receive(sv[1], 3, 200), "\x0c\x82");
    ::close(sv[0]);
    ::close(sv[1]);
}

// A pty pair stands in for the serial port: the door opens the slave by
// its path, the test is the modem on the master.
TEST(SerialLine, RawAtTheDropFileSpeedAndHangupIsFatal) {
    struct Case {
        const char* baud;
        speed_t want;  // B0: left as it was
    };
    // The second case shows that the number at the start is used and the text after it ignored.
    // 14400 has no termios constant here, so the speed must stay as it was.
    for (const Case& c : {Case{"2400", B2400}, Case{"19200 BAUD,N,8,1", B19200}, Case{"14400", B0}}) {
        std::string slave;
        const int master = kvtest::OpenPty(slave);
        // A second descriptor on the slave lets the test read the modes the door has set. O_NOCTTY
        // keeps the pty from becoming the test's controlling terminal.
        const int watch = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios before{};
        ASSERT_EQ(::tcgetattr(watch, &before), 0);
        // CLOCAL makes a line ignore loss of carrier. It is set beforehand so that finding it
        // clear later proves the door cleared it.
        before.c_cflag |= CLOCAL;
        ASSERT_EQ(::tcsetattr(watch, TCSANOW, &before), 0);
        {
            kv::TerminalChannels io(Settings(slave));
            kv::DropFileInfo d = RemoteDrop();
            d.baudText = c.baud;
            io.OpenForCall(d, false);
            EXPECT_FALSE(io.Telnet());
            termios t{};
            ASSERT_EQ(::tcgetattr(watch, &t), 0);
            EXPECT_EQ(::cfgetospeed(&t), c.want == B0 ? ::cfgetospeed(&before) : c.want) << c.baud;
            EXPECT_EQ(t.c_cflag & CLOCAL, 0u) << c.baud;
            // With ISIG off, a Ctrl-C from the caller is a byte to read and not a signal to the
            // door.
            EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
            EXPECT_EQ(t.c_oflag & OPOST, 0u);
            // ICRNL would turn the caller's CR into LF, ISTRIP would cut off the eighth bit, and
            // IXON would take Ctrl-S and Ctrl-Q out of the input.
            EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP | IXON), 0u);
            for (char ch : std::string("hi\n\xdb")) io.WriteRemote(static_cast<std::uint8_t>(ch));
            io.Flush();
            EXPECT_EQ(Receive(master, 4, 500), "hi\n\xdb");  // no CR added, 8 bits kept
            ASSERT_EQ(::write(master, "k", 1), 1);
            // The key arrives without a line end after it, which needs canonical mode off.
            EXPECT_EQ(io.ReadRemote(), 'k');
            ::close(master);  // carrier lost
            EXPECT_THROW(io.ReadRemote(), kv::FatalIoError);
            kv::RestoreTerminals();
        }
        ::close(watch);
    }
}

// The real door on a telnet socket handed over through DOOR32.SYS, as a
// host running native doors by socket does.
class SocketDoor {
public:
    // The child sets up its directory, descriptors and environment, then becomes the door. It
    // leaves through _exit when a step fails, so the test program's own exit handlers do not run
    // twice, and the codes 120, 121 and 127 tell a failed setup from the door's own result in
    // WaitExit.
    explicit SocketDoor(const std::string& dir) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            // Descriptor 3 is the handle written on the second line of DOOR32.SYS, so the two must
            // stay the same.
            if (::dup2(pair_.door, 3) < 0) ::_exit(121);
            const int null = ::open("/dev/null", O_RDWR);
            // Opened after the chdir, so the door's error output lands in the game directory.
            const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            // Settings from the environment the tests run in could name another line, drop file or
            // encoding, and DOOR32.SYS would then not decide.
            for (const char* v : {"KORVASH_COM", "KORVASH_DROPFILE", "KORVASH_ENCODING"}) ::unsetenv(v);
            ::setenv("KORVASH_CONSOLE", "none", 1);
            ::execl(KORVASH_BINARY, KORVASH_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pair_.door);
        // The parent gives up its copy of the door's end; while it held one, the caller's side
        // would not see end of stream when the door exits.
        pair_.door = -1;
    }
    ~SocketDoor() {
        // A failed fork leaves pid_ at -1, and kill with -1 would signal every process the user
        // may signal. Once WaitExit has reaped the child, its number may belong to another
        // process.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Send(const std::string& bytes) { SendAll(pair_.caller, bytes); }
    // Reads until the wire holds `text` after the last match.
    bool WaitFor(const std::string& text, int ms = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // The search comes before the read, so text that arrived with an earlier prompt
            // matches at once. It runs over all the output kept, so a match may span several
            // reads.
            const std::size_t at = wire_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            pollfd p{pair_.caller, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(pair_.caller, buf, sizeof buf);
            if (n <= 0) return false;
            wire_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // The caller's client closes its side cleanly (a reset instead would
    // end the door with ECONNRESET, just as fatally).
    void HangUp() { ::shutdown(pair_.caller, SHUT_WR); }
    // Waits about 5 seconds, 500 rounds of 10 ms, and returns -1 if the door is still running; the
    // destructor then kills it. Death by signal is reported as 128 plus its number, so SIGKILL (9)
    // gives 137.
    int WaitExit() {
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    const std::string& Wire() const { return wire_; }

private:
    TcpPair pair_;
    pid_t pid_ = -1;
    bool exited_ = false;
    // Everything read so far is kept, not only the part after mark_, because the enrolment test
    // scans the whole output at the end.
    std::string wire_;
    std::size_t mark_ = 0;
};

TEST(SocketDoor, IacBothWaysThroughAWholeEnrolment) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::InstallDisplayFiles();
    kvtest::WriteFileBytes("KORVASH.ANS", "\x1b[1;33mTitle \xff\xdb\xff\r\n");
    kvtest::WriteFileBytes("DOOR32.SYS",
                           "2\r\n3\r\n38400\r\nTest Host\r\n1\r\nReal Name\r\nSock Caller\r\n"
                           "10\r\n60\r\n1\r\n1\r\n");
    // The door starts running here, so its configuration, display and drop files have to be in
    // place first.
    SocketDoor door(dir.path());
    // What a telnet client sends unasked, and its Enter as CR NUL.
    const std::string enter("\r\0", 2);
    // Sent before the first prompt is awaited. The door must swallow these bytes without answering
    // them and without taking any as a key.
    door.Send(kIac + kDo + "\x03" + kIac + kWill + "\x18" + kIac + kWill + "\x1f");
    ASSERT_TRUE(door.WaitFor("guts for this kid? "));
    door.Send(kIac + kSb + "\x1f\x00\x50\x00\x19" + kIac + kSe + "y");
    ASSERT_TRUE(door.WaitFor("Punk? \""));
    // The name is R, one data 255 and x. The terminal type that follows, between the name and its
    // Enter, must not end up in the name.
    door.Send("R" + kIac + kIac + "x" + kIac + kSb +
              "\x18\x00"
              "ANSI" +
              kIac + kSe + enter);
    ASSERT_TRUE(door.WaitFor("R\xff\xffx"));  // the echo: one 255, doubled on the wire
    ASSERT_TRUE(door.WaitFor("] ?"));
    door.Send("y");
    ASSERT_TRUE(door.WaitFor("Press <"));
    door.Send(enter);
    ASSERT_TRUE(door.WaitFor("View the ANSI Screen? "));
    door.Send("y");
    // Each of the two 255 bytes in the file is doubled, while the 0xDB between them is not.
    ASSERT_TRUE(door.WaitFor("Title \xff\xff\xdb\xff\xff\r\n"));
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), kv::kErrReadPastEnd);
    // Every 255 the door sent was doubled, and it sent no command of its own.
    const std::string& w = door.Wire();
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] != '\xff') continue;
        ASSERT_LT(i + 1, w.size());
        EXPECT_EQ(w[i + 1], '\xff') << "at " << i;
        // Steps over the second half of the pair, or it would be taken for the start of a new one.
        // Four in a row pass as two pairs; three fail.
        ++i;
    }
    const std::vector<kv::GangRecord> gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 1u);
    // The saved name holds a single 255: the doubling belongs to the wire and not to the data.
    EXPECT_EQ(gangs[0].gangName, "R\xffx");
    EXPECT_EQ(gangs[0].leaderName, "Sock Caller");
}

TEST(SocketDoor, UnclosedSubnegotiationGivesTheLineBack) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::InstallDisplayFiles();
    kvtest::WriteFileBytes("DOOR32.SYS",
                           "2\r\n3\r\n38400\r\nTest Host\r\n1\r\nReal Name\r\nSock Caller\r\n"
                           "10\r\n60\r\n1\r\n1\r\n");
    SocketDoor door(dir.path());
    ASSERT_TRUE(door.WaitFor("guts for this kid? "));
    // A client's terminal type with no IAC SE, as long as the bound.
    door.Send(kIac + kSb + "\x18" + std::string(kv::TelnetInput::kMaxSubnegotiation - 1, 'x'));
    // The option byte and the kMax - 1 letters before this fill the bound exactly, so this "y" is
    // the first byte that counts as a key.
    door.Send("y");
    ASSERT_TRUE(door.WaitFor("Punk? \""));
    door.Send("Bound" + std::string("\r\0", 2));
    ASSERT_TRUE(door.WaitFor("Bound"));
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), kv::kErrReadPastEnd);
}

}  // namespace

namespace {

// KORVASH_IDLE_MINUTES: a read that waits that long with nothing from the
// caller ends with kErrIdle; a key that comes in time is read as ever.
TEST(IdleLimit, SilentCallerEndsTheReadAfterTheLimit) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    kv::Settings settings = Settings("fd:" + std::to_string(sv[0]));
    // Set directly in milliseconds so the test need not wait for whole minutes.
    settings.idleLimit = std::chrono::milliseconds(200);
    kv::TerminalChannels io(settings);
    kv::DropFileInfo d;
    d.remoteFlag = 1;
    io.OpenForCall(d, false);
    ASSERT_EQ(::write(sv[1], "k", 1), 1);
    EXPECT_EQ(io.ReadRemote(), 'k');
    // Taken after the first key has been read, so only the silent read is measured.
    const auto start = std::chrono::steady_clock::now();
    try {
        io.ReadRemote();
        // Reached only if ReadRemote returns; the handler below catches FatalIoError alone and
        // checks its code.
        ADD_FAILURE() << "read without a key";
    } catch (const kv::FatalIoError& e) {
        EXPECT_EQ(e.code, kv::kErrIdle);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    // A loose upper limit leaves room for a busy machine while still showing that the read ended.
    EXPECT_LT(waited, std::chrono::seconds(3));
    ::close(sv[0]);
    ::close(sv[1]);
}

}  // namespace
