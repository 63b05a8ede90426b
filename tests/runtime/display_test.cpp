/*
 * Checks, byte for byte, what the caller and the console receive when the door shows a file. The
 * first tests feed keys to a fake terminal and compare the whole output, with its colours, prompts
 * and erasures. The later ones take line-by-line sending as the reference: TextLines splits the
 * text, each line gets a CR LF, and LineBytes or SendFileLines must give the same bytes wherever a
 * piece boundary falls. One test repeats this over a socket with telnet and a console log. Tests
 * that write files first make a ScopedGameDir, then use bare file names.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "door/base/errors.h"
#include "door/platform/files.h"
#include "door/platform/terminal_channels.h"
#include "door/platform/text_lines.h"
#include "door/runtime/display.h"
#include "door/runtime/output.h"
#include "tests/runtime/io_fixtures.h"
#include "tests/support/tcp_pair.h"

using kvtest::Color;
using kvtest::Erase;
using kvtest::PressPrompt;

namespace {

std::string LineText(int n) { return "Line " + std::to_string(n); }

void WriteDocument(const std::string& name, int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += LineText(i) + "\r\n";
    kvtest::WriteFileBytes(name, text);
}

// Lines first..last as the pager shows them.
std::string Shown(int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) out += Color(1, 36) + LineText(i) + "\r\n";
    return out;
}

// The answer is echoed in upper case. A key that is no answer is echoed too and stays in front of
// it, so the keys xc give XC.
std::string Asked(const std::string& echoed) { return Color(1, 33) + kvtest::PagerPrompt() + echoed + Erase(42); }

const std::string kGoOn = Color(1, 36);
// How ShowTextFile ends. ShowAnsiFile ends differently, with a line holding one space before the
// prompt and no colour after the erasure, so its tests spell their ending out.
const std::string kClosing = Color(1, 33) + PressPrompt() + Erase(27) + Color(1, 36);

}  // namespace

TEST(ShowTextFileTest, PagesOfTwentyThree) {
    struct Case {
        const char* what;
        int lines;
        // The caller's keys: the answers to the page questions, then the Enter that ends the
        // closing pause.
        std::string answers;
        std::string shown;
    };
    // A question follows every 23rd line, even when no line is left. 50 lines split into 23, 23
    // and 4, so C is needed twice and the last 4 lines bring no question; 46 lines need it twice
    // as well.
    const Case cases[] = {
        {"22 lines: no question", 22, "\r", Shown(1, 22) + kClosing},
        {"23 lines: question, C, pause", 23, "c\r", Shown(1, 23) + Asked("C") + kGoOn + kClosing},
        {"x then c: the x stays", 23, "xc\r", Shown(1, 23) + Asked("XC") + kGoOn + kClosing},
        {"46 lines: a question after the last page too", 46, "cc\r",
         Shown(1, 23) + Asked("C") + kGoOn + Shown(24, 46) + Asked("C") + kGoOn + kClosing},
        {"50 lines, C, C", 50, "cc\r",
         Shown(1, 23) + Asked("C") + kGoOn + Shown(24, 46) + Asked("C") + kGoOn + Shown(47, 50) + kClosing},
        {"50 lines, A", 50, "a\r", Shown(1, 23) + Asked("A") + kClosing},
        {"50 lines, R then A", 50, "ra\r", Shown(1, 23) + Asked("R") + Shown(1, 23) + Asked("A") + kClosing},
        {"empty file", 0, "\r", kClosing},
    };
    for (const auto& c : cases) {
        kvtest::ScopedGameDir dir;
        WriteDocument("KORVASH.DOC", c.lines);
        kvtest::TestSession t;
        t.io.remoteIn = c.answers;
        kv::ShowTextFile(t.s, "KORVASH.DOC");
        EXPECT_EQ(t.io.remoteOut, c.shown) << c.what;
        EXPECT_EQ(t.io.consoleOut, c.shown) << c.what;
        // All keys must be used up: one left over would mean that a question or the pause was
        // skipped.
        EXPECT_EQ(t.io.remotePos, c.answers.size()) << c.what;
        EXPECT_FALSE(t.s.abortRequested) << c.what;
        EXPECT_FALSE(t.s.restartRequested) << c.what;
    }
}

// Ctrl-Z ends the file in the middle of a line: "two" still goes out as a full line, while "three"
// and the line after it are dropped.
TEST(ShowAnsiFileTest, CtrlZEndsTheScreen) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteFileBytes("KORVASH.ANS", "\x1b[1;31mone\r\ntwo\x1athree\r\nfour\r\n");
    kvtest::TestSession t;
    t.io.remoteIn = "\r";
    kv::ShowAnsiFile(t.s, "KORVASH.ANS");
    EXPECT_EQ(t.io.remoteOut, "\x1b[1;31mone\r\ntwo\r\n" + Color(1, 33) + " \r\n" + PressPrompt() + Erase(27));
}

TEST(ShowAnsiFileTest, SysopEnterStopsOtherKeysAreDropped) {
    kvtest::ScopedGameDir dir;
    WriteDocument("KORVASH.ANS", 5);
    kvtest::TestSession t;
    t.io.localIn = "x\r";
    t.io.remoteIn = "\r";
    kv::ShowAnsiFile(t.s, "KORVASH.ANS");
    const std::string shown = LineText(1) + "\r\n" + " \r\n" + PressPrompt() + Erase(27);
    EXPECT_EQ(t.io.remoteOut, shown);
    EXPECT_EQ(t.io.consoleOut, shown);
}

// Of the 300 x's the first 255 are shown and the other 45 dropped, not wrapped. An empty line
// stays, a bare LF ends a line, and an unended last line gets its CR LF. No key is read, so
// remotePos stays 0.
TEST(ShowSupplyFileTest, NoPauseAndLineRules) {
    kvtest::ScopedGameDir dir;
    // Stored in lower case: the name is matched as DOS would.
    kvtest::WriteFileBytes("supply.kor", std::string(300, 'x') + "\r\n\r\nbare lf\nlast");
    kvtest::TestSession t;
    kv::ShowSupplyFile(t.s, "SUPPLY.KOR");
    EXPECT_EQ(t.io.remoteOut, std::string(255, 'x') + "\r\n\r\nbare lf\r\nlast\r\n" + Color(1, 33) + " \r\n");
    EXPECT_EQ(t.io.remotePos, 0u);
}

// The CR at the very end closes "three" and does not start another, empty line.
TEST(ShowSupplyFileTest, LoneCrEndsALineAsInTheScoreBulletin) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteFileBytes("SUPPLY.KOR", "one\rtwo\r\nthree\r");
    kvtest::TestSession t;
    kv::ShowSupplyFile(t.s, "SUPPLY.KOR");
    EXPECT_EQ(t.io.remoteOut, "one\r\ntwo\r\nthree\r\n" + Color(1, 33) + " \r\n");
}

// The file has to be opened before anything is sent: not even a colour may reach either channel
// ahead of the exception.
TEST(DisplayFiles, MissingFileIsFatalAndShowsNothing) {
    kvtest::ScopedGameDir dir;
    for (auto show : {kv::ShowTextFile, kv::ShowAnsiFile, kv::ShowSupplyFile}) {
        kvtest::TestSession t;
        t.io.remoteIn = "\r";
        EXPECT_THROW(show(t.s, "KORVASH.DOC"), kv::FatalIoError);
        EXPECT_EQ(t.io.remoteOut, "");
        EXPECT_EQ(t.io.consoleOut, "");
    }
}

// Lines sent in bulk (the scoreboard): the same bytes on each channel as one
// SendLine per line of the lines TextLineReader finds, on files built to
// trip a line splitter.
namespace {

// What one SendLine per line sends for `text`.
std::string PerLine(std::string_view text) {
    std::string out;
    // TextLines decides where lines are cut and where Ctrl-Z ends the text, so the expected bytes
    // follow the same rules as line-by-line sending.
    for (const std::string& line : kv::TextLines(text)) out += line + "\r\n";
    return out;
}

// Long lines round the cut, every line end, escapes, 255s for telnet.
std::string HostileLines() {
    std::string t;
    t += std::string(255, 'a') + "\r\n";
    t += std::string(256, 'b') + "\r";
    t += std::string(300, 'c') + "\n";
    // 254 d's and two \xff make 256 bytes, so a cut after 255 falls between the two \xff.
    t += std::string(254, 'd') + "\xff\xff" + "\r\r\n";
    t += "lone cr\rlone lf\nlf cr\n\r\r\n\n";
    t += "\x1b[1;34;40m[\x1b[1;37;40m 7 \xcd\xff\xc4]\r\n";
    t += std::string(600, '\xff') + "\r\n";
    // The final \xff is left without a line end, so text appended to this string continues that
    // line: "tail" becomes part of the line "\xfftail".
    t += "\xff\r\xff\n\xff";
    return t;
}

struct HostileCase {
    const char* what;
    std::string text;
};

std::vector<HostileCase> HostileCases() {
    // h must hold no Ctrl-Z itself, or the cases that start with it would end there and never
    // reach their own ending.
    const std::string h = HostileLines();
    return {
        {"no line end at the end", h + "tail"},
        {"a CR at the end", h + "tail\r"},
        {"Ctrl-Z in an open line", h + "ta\x1a" + "il\r\n" + h},
        {"Ctrl-Z after a CR", h + "\r\x1a\n" + h},
        {"Ctrl-Z in a cut line", std::string(400, 'e') + "\x1a" + h},
        {"Ctrl-Z first", "\x1a" + h},
        {"only line ends", "\r\n\n\r\r\r\n"},
        {"empty", ""},
    };
}

std::string Bulk(std::string_view text, std::size_t at) {
    kv::LineBytes lines;
    std::string out;
    // Add returns false once it has met Ctrl-Z, and the rest is then not handed over. Finish is
    // called either way, to close a line that is still open.
    if (lines.Add(text.substr(0, at), out)) lines.Add(text.substr(at), out);
    lines.Finish(out);
    return out;
}

}  // namespace

TEST(LineBytes, SameBytesAsLineByLineAtEverySplit) {
    for (const HostileCase& c : HostileCases()) {
        const std::string want = PerLine(c.text);
        // Both extremes are included: at 0 the first piece is empty, at the full size the second
        // one is.
        for (std::size_t at = 0; at <= c.text.size(); ++at)
            ASSERT_EQ(Bulk(c.text, at), want) << c.what << ", split at " << at;

        kv::LineBytes lines;
        std::string out;
        bool more = true;
        // Add stands left of && so that it still runs for the bytes after a Ctrl-Z, which must add
        // nothing to out. Once false, more stays false.
        for (const char b : c.text) more = lines.Add(std::string_view(&b, 1), out) && more;
        lines.Finish(out);
        EXPECT_EQ(out, want) << c.what << ", byte by byte";
        EXPECT_EQ(more, c.text.find('\x1a') == std::string::npos) << c.what;
    }
}

// Files of several pieces, with the hostile bytes on the edges between
// them, on both channels of a remote call and on the console of a local one.
TEST(SendFileLines, SameBytesAsLineByLineAcrossPieces) {
    const std::string h = HostileLines();
    // The first three bytes of each string end the first piece and the fourth begins the second.
    // This parts CR from LF, CR from CR, CR from Ctrl-Z, two \xff, c from Ctrl-Z, and LF from LF.
    const char* const atEdge[] = {"ab\r\ndef",   "ab\r\rdef", "ab\r\x1a\nlost", "\xff\xff\xff\xff\xff\xff",
                                  "abc\x1alost", "ab\n\nc"};
    for (const char* edge : atEdge) {
        for (const bool local : {false, true}) {
            kvtest::ScopedGameDir dir;
            std::string data;
            while (data.size() < kv::kFilePiece - 3 - h.size()) data += h;
            // The loop above stops with fewer than kFilePiece - 3 bytes, so this count is at least
            // 1 and cannot wrap round. It holds only while a piece is larger than h plus 3.
            data += std::string(kv::kFilePiece - 3 - data.size(), 'f');
            data += edge;
            // The running number makes each repeat different, so a piece lost, doubled or out of
            // order shows up in the comparison.
            for (int i = 0; data.size() < 2 * kv::kFilePiece + 5000; ++i) data += h + std::to_string(i) + "\r\n";
            kvtest::WriteFileBytes("KORSCORE.ANS", data);

            kvtest::TestSession bulk(local);
            kv::SendFileLines(bulk.s, kv::File::Open("KORSCORE.ANS", kv::File::Mode::ReadOnly));
            kvtest::TestSession old(local);
            for (const std::string& line : kv::TextLines(data)) kv::SendLine(old.s, line);

            // Two empty outputs would compare equal, so this makes sure something was sent. The
            // console gets text in local and remote calls alike.
            ASSERT_FALSE(old.io.consoleOut.empty());
            EXPECT_TRUE(bulk.io.remoteOut == old.io.remoteOut) << edge << (local ? ", local" : "");
            EXPECT_TRUE(bulk.io.consoleOut == old.io.consoleOut) << edge << (local ? ", local" : "");
        }
    }
}

namespace {

using kvtest::TcpPair;

// Everything that arrives on fd until the other end shuts down, giving up
// after a quiet second.
std::string ReadToEnd(int fd) {
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Silence returns what has come so far instead of hanging the test; the comparison then
        // shows what is lacking.
        if (::poll(&p, 1, 1000) <= 0) return got;
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

// The real line: the caller's telnet client gets each 255 doubled and every
// other byte as one SendLine per line sends it; the console log gets them as
// they are.
TEST(SendFileLines, TelnetCallerAndConsoleLogGetEveryByte) {
    kvtest::ScopedGameDir dir;
    const std::string h = HostileLines();
    std::string data;
    for (int i = 0; data.size() < 2 * kv::kFilePiece + 777; ++i) data += h + std::to_string(i) + "\r\n";
    data += "last, unended";
    kvtest::WriteFileBytes("KORSCORE.ANS", data);
    const std::string shown = PerLine(data);
    std::string wire;
    for (const char c : shown) {
        wire += c;
        // In telnet 255 introduces a command, so a data byte 255 is sent twice.
        if (c == '\xff') wire += c;
    }

    TcpPair pair;
    std::string got;
    // The caller reads while the door writes, since a file this long may not fit the socket
    // buffers and the door would then wait for room. The thread is declared after pair and got, so
    // it is joined before they go.
    std::jthread caller([&] { got = ReadToEnd(pair.caller); });
    {
        kv::Settings settings;
        settings.com = "fd:" + std::to_string(pair.door);
        settings.console = "console.log";
        kv::TerminalChannels io(settings);
        io.OpenConsole();
        kv::DropFileInfo drop;
        drop.comPort = 1;
        io.OpenForCall(drop, false);
        EXPECT_TRUE(io.Telnet());
        kv::Session s(io);
        s.localMode = false;
        kv::SendFileLines(s, kv::File::Open("KORSCORE.ANS", kv::File::Mode::ReadOnly));
        // The order matters: Flush puts buffered bytes on the line, the shutdown then gives the
        // reader its end of stream, and only after the join may got be read here.
        io.Flush();
        ::shutdown(pair.door, SHUT_WR);
        caller.join();
    }
    EXPECT_EQ(got.size(), wire.size());
    EXPECT_TRUE(got == wire);
    EXPECT_TRUE(kvtest::ReadFileBytes("console.log") == shown);
}

namespace {

// Counts the texts handed over at once.
class CountingChannels : public kvtest::FakeChannels {
public:
    std::vector<std::size_t> texts;
    void WriteText(std::string_view text, bool toRemote) override {
        texts.push_back(text.size());
        // Passing the text on keeps remoteOut filled, so the test can check the bytes as well as
        // the count.
        FakeChannels::WriteText(text, toRemote);
    }
};

}  // namespace

// One text per piece read, however the lines fall: a line end split across
// two pieces, or the missing end of a last line, never goes on its own.
TEST(SendFileLines, OneTextPerPieceRead) {
    kvtest::ScopedGameDir dir;
    std::string data;
    while (data.size() < kv::kFilePiece - 1) data += "\x1b[1;36;40mGang line\r\n";
    // Cuts the last line wherever it stands, leaving exactly one free byte in the first piece for
    // the CR.
    data.resize(kv::kFilePiece - 1);
    data += "\r\n";  // CR the last byte of the first piece, LF the first of the second
    while (data.size() < 2 * kv::kFilePiece + 100) data += "another line\r\n";
    data += "no end";
    kvtest::WriteFileBytes("KORSCORE.ANS", data);
    CountingChannels io;
    kv::Session s(io);
    s.localMode = false;
    kv::SendFileLines(s, kv::File::Open("KORSCORE.ANS", kv::File::Mode::ReadOnly));
    // The file is two full pieces and a short third. The line end added to "no end" must travel in
    // the third text, not as a fourth.
    EXPECT_EQ(io.texts.size(), 3u);
    EXPECT_TRUE(io.remoteOut == PerLine(data));
}
