// The score bulletin and web page from gangs with hostile names (escape
// sequences, line ends, markup, code page 437) and any numbers: the
// bulletin keeps its head, its tail and each gang's score and operations
// in slot order, and with printable names every line is laid out as the
// bulletin's columns say; the plain text never holds an escape; the page
// is UTF-8 with no control byte and no markup but its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "door/data/gang_record.h"
#include "door/data/score_bulletin.h"
#include "fuzz/fuzz_check.h"

namespace {

const std::string kBlue = "\x1b[1;34;40m";
const std::string kYellow = "\x1b[1;33;40m";
// 1 + 29 + 16 + 33 + 1 characters make the rule exactly 80 columns wide.
const std::string kRule = "<" + std::string(29, '\xcd') + "The Crime Bosses" + std::string(33, '\xcd') + ">";
const std::string kHead = "\r\n" + kBlue + kRule + "\r\n\r\n" + kYellow +
                          " Gang #                Gang Name                  Gang Score      Operations\r\n\r\n";
const std::string kTail = "\r\n\r\n" + kBlue + kRule + "\r\n";

// The cast matters: where char is signed, code page 437 bytes from 0x80 up would be negative and
// fail the test as control bytes.
bool Printable(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
    return true;
}

// A negative count gives no padding, so a value too wide for its column pushes the rest of the
// line right.
std::string Spaces(std::int64_t n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

// Adds as unsigned because the fuzzed fields can be any 32-bit values and signed overflow is
// undefined. The sum wraps: 2147483647 + 1 prints as -2147483648.
std::string Operations(const kv::GangRecord& g) {
    const std::uint32_t sum = static_cast<std::uint32_t>(g.territory) + static_cast<std::uint32_t>(g.drugCartels) +
                              static_cast<std::uint32_t>(g.casinos) + static_cast<std::uint32_t>(g.racketeering) +
                              static_cast<std::uint32_t>(g.foodVendors);
    return std::to_string(static_cast<std::int32_t>(sum));
}

// A gang's line as it reads without its colours.
std::string PlainLine(const kv::GangRecord& g) {
    const std::string n = std::to_string(g.gangNumber), s = std::to_string(g.score), o = Operations(g);
    const auto len = [](const std::string& t) { return static_cast<std::int64_t>(t.size()); };
    // One-digit and two-digit numbers both fill five columns between the brackets: 7 gets two
    // spaces each side, 12 gets one each side plus the extra one. The name ends at a fixed column,
    // and the 15 for operations includes the two braces.
    return "[" + Spaces(3 - len(n)) + n + Spaces(3 - len(n)) + (n.size() >= 2 ? " " : "") + "]" +
           Spaces(27 - len(g.gangName)) + g.gangName + Spaces(22 - len(s)) + "[" + s + "]" + Spaces(15 - (len(o) + 2)) +
           "{" + o + "}";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        out.push_back(text.substr(at, end - at));
    // Whatever follows the last line end would be dropped silently, so the text has to finish with
    // one.
    FUZZ_CHECK(at == text.size());
    return out;
}

// Checks structure only: a lead byte announces the length, and that many bytes less one must
// follow in the form 10xxxxxx. E2 95 90 passes as one three-byte character.
bool IsUtf8(std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
        const auto b = static_cast<unsigned char>(t[i]);
        // A stray continuation byte such as 0x95 matches no lead pattern and gets 0, which is
        // rejected below.
        const std::size_t n = b < 0x80             ? 1
                              : (b & 0xE0) == 0xC0 ? 2
                              : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4
                                                   : 0;
        // Has to come before the continuation loop, which would otherwise read past the end on a
        // cut-off character.
        if (n == 0 || i + n > t.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::size_t Count(std::string_view t, char c) {
    std::size_t n = 0;
    for (const char x : t) n += x == c;
    return n;
}

// The same gangs and BBS name with every text byte an 'a': the page's own
// markup is what is left in common.
std::string Tame(const std::string& t) { return std::string(t.size(), 'a'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    std::vector<kv::GangRecord> gangs(fdp.ConsumeIntegralInRange<std::size_t>(0, 6));
    bool allPrintable = true;
    for (kv::GangRecord& g : gangs) {
        g.gangName = fdp.ConsumeRandomLengthString(kv::kGangNameCapacity);
        g.leaderName = fdp.ConsumeRandomLengthString(kv::kLeaderNameCapacity);
        g.gangNumber = fdp.ConsumeIntegral<std::int16_t>();
        g.score = fdp.ConsumeIntegral<std::int32_t>();
        g.territory = fdp.ConsumeIntegral<std::int32_t>();
        g.drugCartels = fdp.ConsumeIntegral<std::int32_t>();
        g.casinos = fdp.ConsumeIntegral<std::int32_t>();
        g.racketeering = fdp.ConsumeIntegral<std::int32_t>();
        g.foodVendors = fdp.ConsumeIntegral<std::int32_t>();
        // Only the gang name counts here, as it is the one free text in the line PlainLine
        // expects.
        allPrintable = allPrintable && Printable(g.gangName);
    }
    const std::string bbsName = fdp.ConsumeRandomLengthString(80);
    kv::TimeOfDay when;
    // The date and time are left unbounded, so month 0 or a negative hour must still give a
    // well-formed page.
    when.year = fdp.ConsumeIntegral<int>();
    when.month = fdp.ConsumeIntegral<int>();
    when.day = fdp.ConsumeIntegral<int>();
    when.hour = fdp.ConsumeIntegral<int>();
    when.minute = fdp.ConsumeIntegral<int>();
    when.second = fdp.ConsumeIntegral<int>();
    const std::string anyText = fdp.ConsumeRemainingBytesAsString();

    const std::string ansi = kv::BuildScoreBulletin(gangs);
    // Comes first so the tail's start below cannot wrap under zero, and so head and tail cannot
    // share bytes. With no gangs the two still have to be there.
    FUZZ_CHECK(ansi.size() >= kHead.size() + kTail.size());
    FUZZ_CHECK(ansi.compare(0, kHead.size(), kHead) == 0);
    FUZZ_CHECK(ansi.compare(ansi.size() - kTail.size(), kTail.size(), kTail) == 0);
    std::size_t at = kHead.size();
    for (const kv::GangRecord& g : gangs) {
        const std::string score = kBlue + "[" + kYellow + std::to_string(g.score) + kBlue + "]";
        const std::string ops = kBlue + "{" + kYellow + Operations(g) + kBlue + "}\r\n";
        // Searches onward from the previous gang's operations, which enforces slot order. A
        // hostile name could imitate this text, but taking the earliest match never skips the real
        // one, so that cannot cause a false failure.
        at = ansi.find(score, at);
        FUZZ_CHECK(at != std::string::npos);
        at = ansi.find(ops, at + score.size());
        FUZZ_CHECK(at != std::string::npos);
        at += ops.size();
    }
    // The last gang's match must end before the tail starts.
    FUZZ_CHECK(at + kTail.size() <= ansi.size());

    const std::string plain = kv::PlainBulletin(ansi);
    FUZZ_CHECK(plain.find('\x1b') == std::string::npos);
    // A name holding a line end or an escape would change the line count or the columns, so the
    // exact layout is compared only without them.
    if (allPrintable) {
        const std::vector<std::string> lines = Lines(plain);
        // The head gives five lines (blank, rule, blank, column titles, blank) and the tail three
        // (two blanks, rule). Two gangs therefore make 10 lines, with the first gang at index 5.
        FUZZ_CHECK(lines.size() == gangs.size() + 8);
        for (std::size_t i = 0; i < gangs.size(); ++i) FUZZ_CHECK(lines[5 + i] == PlainLine(gangs[i]));
    }

    const std::string anyPlain = kv::PlainBulletin(anyText);
    // Stripping may only remove bytes, and text without an escape must come back unchanged, even
    // if it is no bulletin at all.
    FUZZ_CHECK(anyPlain.size() <= anyText.size());
    FUZZ_CHECK(anyPlain.find('\x1b') == std::string::npos);
    if (anyText.find('\x1b') == std::string::npos) FUZZ_CHECK(anyPlain == anyText);

    const std::string page = kv::BuildScorePage(gangs, bbsName, when);
    FUZZ_CHECK(IsUtf8(page));
    for (const char c : page) FUZZ_CHECK(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != '\x7f'));
    FUZZ_CHECK(page.rfind("<!DOCTYPE html>\n", 0) == 0);
    // The size test guards the subtraction, which would wrap on a page shorter than the eight
    // bytes compared.
    FUZZ_CHECK(page.size() >= 8 && page.compare(page.size() - 8, 8, "</html>\n") == 0);
    // Only the texts differ between the two pages; numbers, time and text lengths stay the same.
    // An angle bracket let through raw from a gang or BBS name would make the counts below differ.
    std::vector<kv::GangRecord> tame = gangs;
    for (kv::GangRecord& g : tame) g.gangName = Tame(g.gangName);
    const std::string tamePage = kv::BuildScorePage(tame, Tame(bbsName), when);
    for (const char c : {'<', '>'}) FUZZ_CHECK(Count(page, c) == Count(tamePage, c));
    return 0;
}
