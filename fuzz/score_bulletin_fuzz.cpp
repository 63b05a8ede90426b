// The score bulletin and web page from gangs with hostile names (escape
// sequences, line ends, markup, code page 437) and any numbers: the
// bulletin keeps its head, its tail and each gang's score and operations
// in slot order, and with printable names every line is laid out as the
// bulletin's columns say; the plain text never holds an escape; the page
// is UTF-8 with no control byte and no markup but its own. The league
// table of the same gangs, with hostile BBS names, keeps its totals in 64
// bits and its ranks in order, and its section of the page is as inert.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "door/data/league.h"
#include "door/data/league_bulletin.h"
#include "door/data/score_bulletin.h"
#include "door/formats/gang_record.h"
#include "fuzz/fuzz_check.h"

namespace {

// The expected strings below are built from these exact escape bytes, so a colour that
// BuildScoreBulletin or BuildLeagueBulletin writes in another form, with its parameters reordered
// for instance, fails the comparison.
const std::string kBlue = "\x1b[1;34;40m";
const std::string kYellow = "\x1b[1;33;40m";
// The rule fills an 80-column line: 1 + 29 + 16 + 33 + 1. The league's title is one letter longer,
// so its right-hand run is 32 instead of 33.
const std::string kRule = "<" + std::string(29, '\xcd') + "The Crime Bosses" + std::string(33, '\xcd') + ">";
// The head holds five line ends and the tail three. That is where the 8 extra lines and the index
// 5 of the first gang's line come from in the layout check.
const std::string kHead = "\r\n" + kBlue + kRule + "\r\n\r\n" + kYellow +
                          " Gang #                Gang Name                  Gang Score      Operations\r\n\r\n";
const std::string kTail = "\r\n\r\n" + kBlue + kRule + "\r\n";
const std::string kLeagueRule = "<" + std::string(29, '\xcd') + "The BBS Standings" + std::string(32, '\xcd') + ">";
// Six line ends here, as the column titles take two lines, and three in the tail make the 9 extra
// lines CheckLeague counts.
const std::string kLeagueHead =
    "\r\n" + kBlue + kLeagueRule + "\r\n\r\n" + kYellow +
    " Rank    Tag       BBS Name\r\n         Gangs                   Total Score  Best Gang\r\n\r\n";
const std::string kLeagueTail = "\r\n\r\n" + kBlue + kLeagueRule + "\r\n";

// The cast matters where char is signed: code page 437 bytes from 0x80 up would be negative and
// look like control bytes. They count as printable here, and so does an empty name.
bool Printable(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
    return true;
}

// A negative width gives no spaces, so a value too long for its column pushes the rest of the line
// right instead of becoming a huge size_t.
std::string Spaces(std::int64_t n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

// The sum is taken unsigned because five fuzzed counts can pass the range of int32_t, and signed
// overflow is undefined. It wraps instead: 2147483647 + 1 prints as -2147483648.
std::string Operations(const kv::GangRecord& g) {
    const std::uint32_t sum = static_cast<std::uint32_t>(g.territory) + static_cast<std::uint32_t>(g.drugCartels) +
                              static_cast<std::uint32_t>(g.casinos) + static_cast<std::uint32_t>(g.racketeering) +
                              static_cast<std::uint32_t>(g.foodVendors);
    return std::to_string(static_cast<std::int32_t>(sum));
}

// A gang's line as it reads without its colours.
std::string PlainLine(const kv::GangRecord& g) {
    // The number's cell is five wide for one or two characters: 7 gets two spaces on each side, 12
    // gets one on each side and one more. 100 gets only the extra one, so its cell is four wide. A
    // minus sign counts as a character.
    const std::string n = std::to_string(g.gangNumber), s = std::to_string(g.score), o = Operations(g);
    const auto len = [](const std::string& t) { return static_cast<std::int64_t>(t.size()); };
    return "[" + Spaces(3 - len(n)) + n + Spaces(3 - len(n)) + (n.size() >= 2 ? " " : "") + "]" +
           Spaces(27 - len(g.gangName)) + g.gangName + Spaces(22 - len(s)) + "[" + s + "]" + Spaces(15 - (len(o) + 2)) +
           "{" + o + "}";
}

// Splits at each CR LF and drops the pair. The text must end with one, so an unfinished last line
// fails the check instead of being lost; an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        out.push_back(text.substr(at, end - at));
    FUZZ_CHECK(at == text.size());
    return out;
}

// The lead byte tells how long a character is, and each byte after it must have the form 10xxxxxx.
// For 0xC3 0xA9 the lead gives 2 and the second byte fits.
bool IsUtf8(std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
        const auto b = static_cast<unsigned char>(t[i]);
        const std::size_t n = b < 0x80             ? 1
                              : (b & 0xE0) == 0xC0 ? 2
                              : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4
                                                   : 0;
        // Zero means a byte that cannot start a character, such as a lone 0x80. The length test
        // catches a character cut off at the end and keeps t[i + k] inside the text.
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

// The league of `gangs` among three BBSes named by fuzzed text: every gang
// counted once, the totals in 64 bits, highest first, ranks as they fall.
void CheckLeague(const std::vector<kv::GangRecord>& gangs, const std::string& bbsName, const std::string& anyText,
                 const kv::TimeOfDay& when) {
    std::vector<kv::ServedBbs> bbses(3);
    // The third name is fixed, so every run puts markup characters through the league code
    // whatever the fuzzer supplies.
    const std::string names[] = {bbsName, anyText.substr(0, 60), "<b>&amp;\"'"};
    for (std::size_t i = 0; i < bbses.size(); ++i) {
        bbses[i].tag = std::string("X") + static_cast<char>('A' + i);
        bbses[i].name = names[i];
    }
    std::vector<kv::LeagueGang> entries;
    // Six gangs at 2147483647 come to 12884901882, so the expected total needs 64 bits as well.
    std::int64_t sum = 0;
    for (const kv::GangRecord& g : gangs) {
        entries.push_back(kv::LeagueGangOf(g));
        sum += g.score;
    }
    const std::vector<kv::LeagueRow> rows = kv::RankLeague(bbses, bbsName, entries);
    std::int64_t counted = 0, total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        counted += rows[i].gangs;
        total += rows[i].totalScore;
        if (i == 0) {
            FUZZ_CHECK(rows[i].rank == 1);
            continue;
        }
        const kv::LeagueRow& before = rows[i - 1];
        // Ties in the total are ordered by tag, and the comparison is strict, so two rows with the
        // same total and tag fail too.
        FUZZ_CHECK(before.totalScore > rows[i].totalScore ||
                   (before.totalScore == rows[i].totalScore && before.tag < rows[i].tag));
        // Equal totals share a rank and the next lower one takes its position: totals 50, 50, 20
        // rank 1, 1, 3.
        FUZZ_CHECK(rows[i].rank ==
                   (before.totalScore == rows[i].totalScore ? before.rank : static_cast<std::int64_t>(i) + 1));
    }
    // The rows' counts and totals must add up to the input's, so a gang that falls out of the
    // ranking or lands in two rows shows here.
    FUZZ_CHECK(counted == static_cast<std::int64_t>(gangs.size()));
    FUZZ_CHECK(total == sum);

    const std::string ansi = kv::BuildLeagueBulletin(rows);
    FUZZ_CHECK(ansi.compare(0, kLeagueHead.size(), kLeagueHead) == 0);
    FUZZ_CHECK(ansi.size() >= kLeagueHead.size() + kLeagueTail.size());
    FUZZ_CHECK(ansi.compare(ansi.size() - kLeagueTail.size(), kLeagueTail.size(), kLeagueTail) == 0);
    for (const kv::LeagueRow& r : rows)
        FUZZ_CHECK(ansi.find(kBlue + "[" + kYellow + std::to_string(r.totalScore) + kBlue + "]") != std::string::npos);
    // Each row takes two lines. Unlike the score bulletin's layout check, this count is made for
    // unprintable names too, so a line end inside a BBS or gang name must not become one in the
    // text.
    const std::string plain = kv::PlainBulletin(ansi);
    FUZZ_CHECK(plain.find('\x1b') == std::string::npos);
    FUZZ_CHECK(Lines(plain).size() == 2 * rows.size() + 9);

    const std::string page = kv::BuildScorePage(gangs, bbsName, when, rows);
    FUZZ_CHECK(IsUtf8(page));
    for (const char c : page) FUZZ_CHECK(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != '\x7f'));
    // The page is built again with every name replaced by as many harmless letters. Equal numbers
    // of angle brackets in both pages mean that the names added none of their own.
    std::vector<kv::GangRecord> tame = gangs;
    for (kv::GangRecord& g : tame) g.gangName = Tame(g.gangName);
    std::vector<kv::LeagueRow> tameRows = rows;
    for (kv::LeagueRow& r : tameRows) {
        r.name = Tame(r.name);
        r.bestGang = Tame(r.bestGang);
    }
    const std::string tamePage = kv::BuildScorePage(tame, Tame(bbsName), when, tameRows);
    for (const char c : {'<', '>'}) FUZZ_CHECK(Count(page, c) == Count(tamePage, c));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    // The order of the Consume calls decides which input bytes feed which field, so moving one
    // changes what every saved input means.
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
        // Only the gang's name counts, because PlainLine shows no other free text.
        allPrintable = allPrintable && Printable(g.gangName);
    }
    const std::string bbsName = fdp.ConsumeRandomLengthString(80);
    kv::TimeOfDay when;
    // The date and time are not limited to real ones, so the page has to be built for a month 0 or
    // a negative hour as well.
    when.year = fdp.ConsumeIntegral<int>();
    when.month = fdp.ConsumeIntegral<int>();
    when.day = fdp.ConsumeIntegral<int>();
    when.hour = fdp.ConsumeIntegral<int>();
    when.minute = fdp.ConsumeIntegral<int>();
    when.second = fdp.ConsumeIntegral<int>();
    // This takes all that is left, so it must stay the last read from fdp.
    const std::string anyText = fdp.ConsumeRemainingBytesAsString();

    const std::string ansi = kv::BuildScoreBulletin(gangs);
    FUZZ_CHECK(ansi.size() >= kHead.size() + kTail.size());
    FUZZ_CHECK(ansi.compare(0, kHead.size(), kHead) == 0);
    FUZZ_CHECK(ansi.compare(ansi.size() - kTail.size(), kTail.size(), kTail) == 0);
    // The search starts after the head and moves past each match, so the gangs must appear in slot
    // order, and two with the same score each need a match of their own.
    std::size_t at = kHead.size();
    for (const kv::GangRecord& g : gangs) {
        const std::string score = kBlue + "[" + kYellow + std::to_string(g.score) + kBlue + "]";
        const std::string ops = kBlue + "{" + kYellow + Operations(g) + kBlue + "}\r\n";
        at = ansi.find(score, at);
        FUZZ_CHECK(at != std::string::npos);
        at = ansi.find(ops, at + score.size());
        FUZZ_CHECK(at != std::string::npos);
        at += ops.size();
    }
    // The last gang's line must end before the tail begins.
    FUZZ_CHECK(at + kTail.size() <= ansi.size());

    const std::string plain = kv::PlainBulletin(ansi);
    FUZZ_CHECK(plain.find('\x1b') == std::string::npos);
    // A line end or an escape sequence in a name would change the lines, so the exact layout is
    // compared only without them. Two gangs give ten lines: 0 to 4 the head, 5 and 6 the gangs, 7
    // to 9 the tail.
    if (allPrintable) {
        const std::vector<std::string> lines = Lines(plain);
        FUZZ_CHECK(lines.size() == gangs.size() + 8);
        for (std::size_t i = 0; i < gangs.size(); ++i) FUZZ_CHECK(lines[5 + i] == PlainLine(gangs[i]));
    }

    // Arbitrary text reaches escape sequences that BuildScoreBulletin would not write, cut-off
    // ones included. Stripping may only shorten the text, and must leave text without an escape as
    // it was.
    const std::string anyPlain = kv::PlainBulletin(anyText);
    FUZZ_CHECK(anyPlain.size() <= anyText.size());
    FUZZ_CHECK(anyPlain.find('\x1b') == std::string::npos);
    if (anyText.find('\x1b') == std::string::npos) FUZZ_CHECK(anyPlain == anyText);

    const std::string page = kv::BuildScorePage(gangs, bbsName, when);
    FUZZ_CHECK(IsUtf8(page));
    for (const char c : page) FUZZ_CHECK(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != '\x7f'));
    FUZZ_CHECK(page.rfind("<!DOCTYPE html>\n", 0) == 0);
    // The closing tag and its line end are 8 bytes; the size is tested first so that the
    // subtraction cannot wrap.
    FUZZ_CHECK(page.size() >= 8 && page.compare(page.size() - 8, 8, "</html>\n") == 0);
    std::vector<kv::GangRecord> tame = gangs;
    for (kv::GangRecord& g : tame) g.gangName = Tame(g.gangName);
    const std::string tamePage = kv::BuildScorePage(tame, Tame(bbsName), when);
    for (const char c : {'<', '>'}) FUZZ_CHECK(Count(page, c) == Count(tamePage, c));
    CheckLeague(gangs, bbsName, anyText, when);
    return 0;
}
