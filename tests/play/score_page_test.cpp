// KORSCORE.HTM: the bulletin's lines and colours as a web page that no
// gang name can turn into markup.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/base/console_text.h"
#include "door/data/score_bulletin.h"
#include "door/play/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

// One-digit hour, minute and second, so the page has to pad them: 9, 5, 7 must read 09:05:07.
const kv::TimeOfDay kWritten{2026, 12, 22, 9, 5, 7, 0};

// Builds one fresh gang per name, in the order given, so a test can tell which row of the bulletin
// holds which name.
std::vector<kv::GangRecord> Gangs(const std::vector<std::string>& names) {
    std::vector<kv::GangRecord> gangs;
    for (const std::string& name : names) {
        kv::GangRecord g = kvtest::NewGang(name, "x");
        // The size is taken before the push, so the first gang gets number 1 and no two share one.
        g.gangNumber = static_cast<std::int16_t>(gangs.size() + 1);
        g.score = kv::ComputeScore(g);
        gangs.push_back(g);
    }
    return gangs;
}

// Returns what lies between the first `from` and the next `to` after it. A missing mark gives "",
// the same as nothing between them, so a test that expects text fails on either.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const auto a = text.find(from);
    const auto b = text.find(to, a == std::string::npos ? 0 : a + from.size());
    if (a == std::string::npos || b == std::string::npos) return "";
    return text.substr(a + from.size(), b - a - from.size());
}

// What a browser shows of the <pre>: tags dropped, the entities read back.
std::string PreText(const std::string& page) {
    // HTML drops a newline that directly follows <pre>, so it belongs to the opening mark here.
    // The bulletin's own empty first line comes after it and still counts.
    const std::string pre = Between(page, "<pre>\n", "</pre>");
    std::string out;
    for (std::size_t i = 0; i < pre.size(); ++i) {
        if (pre[i] == '<') {
            // Stops on the '>' itself; the loop's ++i then steps past it.
            i = pre.find('>', i);
            continue;
        }
        if (pre[i] == '&') {
            const std::size_t end = pre.find(';', i);
            const std::string entity = pre.substr(i, end + 1 - i);
            // An entity outside these five becomes "?", which shows up as a difference from the
            // plain text.
            out += entity == "&lt;"     ? "<"
                   : entity == "&gt;"   ? ">"
                   : entity == "&amp;"  ? "&"
                   : entity == "&quot;" ? "\""
                   : entity == "&#39;"  ? "'"
                                        : "?";
            i = end;
            continue;
        }
        out += pre[i];
    }
    return out;
}

// KORSCORE.TXT as a browser would show it: UTF-8, LF line ends.
std::string PlainAsUtf8(const std::string& plain) {
    std::string out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // Where char is signed, byte 0x82 would be negative and fail the >= 0x80 test below; the
        // cast prevents that.
        const auto b = static_cast<std::uint8_t>(plain[i]);
        // Only a CR with an LF after it is dropped. A lone CR is kept, so it would show as a
        // mismatch.
        if (b == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n') continue;
        if (b >= 0x80) {
            out += kv::Cp437Utf8(b);
        } else {
            out += plain[i];
        }
    }
    return out;
}

// Each name tries something else: opening a tag, closing the <pre> early, posing as an entity that
// is already escaped, both kinds of quotes, and CP437 letters and line pieces. The last is an
// ordinary name.
const std::vector<std::string> kHostileNames = {
    "<script>alert(1)</script>", "</pre><img src=x onerror=alert(1)>", "&amp;",
    "\"quoted\" 'single'",       "Caf\x82 \xC9\xCD\xBB \xB0\xB1\xB2",  "Red Dogs",
};

TEST(ScorePage, ShowsTheBulletinsTextAndEscapesEveryName) {
    const auto gangs = Gangs(kHostileNames);
    const std::string page = kv::BuildScorePage(gangs, "The <Test> Board", kWritten);

    // Compares the whole text, so a name that is cut, escaped twice or shifted in its column fails
    // here, even if the searches below still find their pieces.
    EXPECT_EQ(PreText(page), PlainAsUtf8(kv::PlainBulletin(kv::BuildScoreBulletin(gangs))));
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("&lt;/pre&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    // The name "&amp;" must have its own ampersand escaped, or a browser would show just "&".
    EXPECT_NE(page.find("&amp;amp;"), std::string::npos);
    EXPECT_NE(page.find("Caf\u00e9 \u2554\u2550\u2557 \u2591\u2592\u2593"), std::string::npos);
    // The words of a name may appear, but not as markup: "onerror=alert(1)" is there followed by
    // "&gt;", never by a bare '>'. The page's own </pre> must not have a '<' directly after it
    // either.
    for (const char* markup : {"<script", "<img", "</pre><", "onerror=alert(1)>"})
        EXPECT_EQ(page.find(markup), std::string::npos) << markup;
    EXPECT_EQ(Between(page, "<title>", "</title>"), "Korvash Scores - The &lt;Test&gt; Board");
    EXPECT_NE(page.find("<p>Written 2026-12-22 09:05:07</p>"), std::string::npos);
    // Without a board name the title loses the " - " as well.
    EXPECT_EQ(Between(kv::BuildScorePage(gangs, "", kWritten), "<title>", "</title>"), "Korvash Scores");
}

// The explicit length 12 covers the bytes from 'B' to 0x7f, and the zero byte is added separately
// because a literal's length would stop before it.
TEST(ScorePage, ControlBytesNeverReachThePage) {
    // A name from a hand-edited or damaged gang file.
    const auto gangs = Gangs({std::string("Bell\x07\x1b[2J\r\n\x7f", 12) + std::string(1, '\0')});
    const std::string page = kv::BuildScorePage(gangs, "Board\x1b[31m", kWritten);
    for (const char c : page) EXPECT_TRUE(c == '\n' || static_cast<std::uint8_t>(c) >= 0x20) << int(c);
    // Each control byte turns into the one character CP437 draws for it: 0x07 a bullet, ESC an
    // arrow, CR and LF a note and a circle in a block, 0x7f a house. So the CR LF inside the name
    // can't split its row.
    EXPECT_NE(page.find("Bell\u2022\u2190[2J\u266a\u25d9\u2302 "), std::string::npos);
    EXPECT_NE(page.find("Board\u2190[31m"), std::string::npos);
}

TEST(ScorePage, ColoursFollowTheBulletinsSequences) {
    const std::string page = kv::BuildScorePage(Gangs({"Red Dogs"}), "", kWritten);
    const std::string pre = Between(page, "<pre>\n", "</pre>");
    std::vector<std::string> lines;
    // Every line of the text ends in a newline, so the split leaves no empty piece after the last
    // line.
    for (std::size_t at = 0; at < pre.size();) {
        const std::size_t end = pre.find('\n', at);
        lines.push_back(pre.substr(at, end - at));
        at = end + 1;
    }
    // An ASSERT, because the checks below index up to lines[5].
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(lines[1].starts_with("<span class=\"c12\">&lt;\u2550\u2550")) << lines[1];
    // The class number is the ANSI colour's last digit, plus 8 when bright: bright yellow 1;33
    // gives 3 + 8 = 11, plain cyan 0;36 gives 6.
    EXPECT_TRUE(lines[3].starts_with("<span class=\"c11\"> Gang #")) << lines[3];
    // Bright blue brackets, a bright white number, a cyan name, yellow figures.
    EXPECT_EQ(lines[5],
              "<span class=\"c12\">[  </span><span class=\"c15\">1  </span><span class=\"c12\">]"
              "                   </span><span class=\"c6\">Red Dogs                   </span>"
              "<span class=\"c12\">[</span><span class=\"c11\">190</span><span class=\"c12\">]"
              "            {</span><span class=\"c11\">1</span><span class=\"c12\">}</span>");
    for (const char* colour :
         {".c6{color:#00aaaa}", ".c11{color:#ffff55}", ".c12{color:#5555ff}", ".c15{color:#ffffff}", "background:#000"})
        EXPECT_NE(page.find(colour), std::string::npos) << colour;
}

TEST(WriteScorePage, BesideTheBulletinAndWhereKorvashHtmlSays) {
    struct Case {
        std::string htmlPath;  // under the test's folder when it starts with "/"
        std::string lands;     // where the copy is expected, "" for nowhere
        std::string complaint;
    };
    // The setting may be empty, name a file, or name a folder, which then gets KORSCORE.HTM. A
    // relative path and a missing folder each bring a complaint and no copy.
    const Case cases[] = {
        {"", "", ""},
        {"/web/scores.html", "web/scores.html", ""},
        {"/web", "web/KORSCORE.HTM", ""},
        {"web/scores.html", "", "korvash: KORVASH_HTML is not an absolute path: web/scores.html"},
        {"/gone/scores.html", "", "korvash: can't write {dir}/gone/scores.html (error 2: No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.htmlPath);
        kvtest::ScopedGameDir dir;
        std::filesystem::create_directory("web");
        // Only paths with a leading slash get the test's folder in front; the relative one must
        // reach the code as it is.
        const std::string path = c.htmlPath.starts_with("/") ? dir.path() + c.htmlPath : c.htmlPath;
        kvtest::WriteGangFile(Gangs({"Red Dogs", "<b>Bold</b>"}));
        kvtest::TestSession t;
        t.s.settings.html = path;
        t.s.drop.systemName = "The Test Board";
        kv::WriteScoreFiles(t.s);

        // Built from the gang file as it stands after the call and from the session's own clock,
        // so both the scores and the "Written" line can match byte for byte.
        const std::string page = kv::BuildScorePage(kvtest::ReadGangFile(), "The Test Board", t.io.now);
        // Checked in all cases: a bad KORVASH_HTML must not cost the game folder its own page.
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.HTM"), page);
        if (!c.lands.empty()) {
            EXPECT_EQ(kvtest::ReadFileBytes(c.lands), page);
        }
        // Counting the entries also catches a leftover partial or temporary file beside the copy.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("web"), {}), c.lands.empty() ? 0 : 1);
        std::string complaint = c.complaint;
        if (const auto at = complaint.find("{dir}"); at != std::string::npos) complaint.replace(at, 5, dir.path());
        // The console gets what the caller got plus the complaint, so this also proves that the
        // caller never sees the complaint.
        EXPECT_EQ(t.io.consoleOut, t.io.remoteOut + (complaint.empty() ? "" : "\r\n" + complaint + "\r\n"));
    }
}

}  // namespace
