/*
 * Lays out the ranked league as a bulletin and puts the result in place with the game's other
 * bulletins. The layout is written once, as templates that send colours, text and padding to a
 * sink, so the same calls can fill the ANSI text alone or that text and the score page together.
 * BuildLeagueFiles ranks the gangs, runs the layout and derives the plain text from the ANSI one.
 * ReplaceBulletins then writes both files, or removes them when there is no league.
 */
#include "door/data/league_bulletin.h"

#include <string_view>
#include <sys/stat.h>

#include "door/data/bulletin_style.h"
#include "door/data/score_bulletin.h"
#include "door/data/score_page.h"
#include "door/formats/game_files.h"

namespace kv {

namespace {

using bulletin::kBlue;
using bulletin::kCyan;
using bulletin::kWhite;
using bulletin::kYellow;

constexpr std::string_view kTitle = "The BBS Standings";
// The page's heading over the section.
constexpr std::string_view kPageHeading = "BBS Standings";

// A BBS's first line: its rank, its tag at column 9, its name at 19; the
// second: its gangs at 9, its total ending at column 44, its best gang
// after two blanks.
constexpr std::string_view kHeadOne = " Rank    Tag       BBS Name";
constexpr std::string_view kHeadTwo = "         Gangs                   Total Score  Best Gang";
// Guards the headings against an edit that shifts them off the columns the widths below produce; 9
// + 13 + 22 = 44 is where "Total Score" ends.
static_assert(kHeadOne.size() == 27 && kHeadTwo.size() == 55);

constexpr int kRankCell = 3;
constexpr int kTagWidth = 10;
constexpr int kIndent = 9;
constexpr int kGangsWidth = 13;
constexpr int kTotalWidth = 22;

std::int64_t Len(std::string_view t) { return static_cast<std::int64_t>(t.size()); }

// The two brackets add two columns to the figure, which the caller has to count in its padding.
template <typename Sink>
void AppendFigure(Sink& out, std::string_view open, const std::string& figure, std::string_view close) {
    out.Colour(kBlue);
    out.Text(open);
    out.Colour(kYellow);
    out.Text(figure);
    out.Colour(kBlue);
    out.Text(close);
}

template <typename Sink>
void AppendRow(Sink& out, const LeagueRow& row) {
    // The rank's cell is laid out as the bulletin's gang number.
    const std::string rank = std::to_string(row.rank);
    out.Colour(kBlue);
    out.Text("[");
    out.Colour(kWhite);
    out.Pad(kRankCell - Len(rank));
    out.Text(rank);
    out.Pad(kRankCell - Len(rank));
    // Keeps the tag at column 9: rank 7 fills the cell as 2 + 1 + 2 columns, but rank 12 as 1 + 2
    // + 1, one short without this blank.
    if (rank.size() >= 2) out.Pad(1);
    out.Colour(kBlue);
    out.Text("]");
    out.Pad(2);
    // The game's own gangs have no tag, a BBS SERVER.KOR no longer lists
    // no name.
    if (!row.tag.empty()) {
        out.Colour(kWhite);
        out.Text(row.tag);
    }
    // Runs for an empty tag too: its ten blanks keep the name at column 19.
    out.Pad(kTagWidth - Len(row.tag));
    if (!row.name.empty()) {
        out.Colour(kCyan);
        out.Text(row.name);
    }
    out.EndLine();

    const std::string gangs = std::to_string(row.gangs);
    const std::string total = std::to_string(row.totalScore);
    out.Pad(kIndent);
    AppendFigure(out, "{", gangs, "}");
    out.Pad(kGangsWidth - (Len(gangs) + 2));
    // Padding before the figure aligns it right. With 12 gangs and a total of 5000, "{12}" takes 4
    // columns and 9 blanks, then 16 blanks and "[5000]" end at column 44.
    out.Pad(kTotalWidth - (Len(total) + 2));
    AppendFigure(out, "[", total, "]");
    if (!row.bestGang.empty()) {
        out.Pad(2);
        out.Colour(kCyan);
        out.Text(row.bestGang);
    }
    out.EndLine();
}

template <typename Sink>
void AppendLeague(Sink& out, std::span<const LeagueRow> rows) {
    const std::string rule = bulletin::Rule(kTitle);
    out.EndLine();
    out.Colour(kBlue);
    out.Text(rule);
    out.EndLine();
    out.EndLine();
    out.Colour(kYellow);
    out.Text(kHeadOne);
    out.EndLine();
    out.Text(kHeadTwo);
    out.EndLine();
    out.EndLine();
    for (const LeagueRow& row : rows) AppendRow(out, row);
    out.EndLine();
    out.EndLine();
    out.Colour(kBlue);
    out.Text(rule);
    out.EndLine();
}

// Bytes reserved per row to save reallocations; a longer row still fits, as the string grows.
constexpr std::size_t kRowGuess = 200;

// The name is there (a file, or the sysop's link to one).
bool IsThere(std::string_view name) {
    // lstat looks at the link itself, so a link whose target is gone still counts as there. Any
    // failure reads as absent.
    struct stat st {};
    return ::lstat(std::string(name).c_str(), &st) == 0;
}

// Borrows the string's memory: `t` must outlive the span and stay unchanged while it is used.
std::span<const std::uint8_t> Bytes(const std::string& t) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
}

}  // namespace

std::string BuildLeagueBulletin(std::span<const LeagueRow> rows) {
    std::string text;
    text.reserve(512 + rows.size() * kRowGuess);
    bulletin::AnsiSink out{text};
    AppendLeague(out, rows);
    return text;
}

std::string AppendLeagueSection(std::string& page, std::span<const LeagueRow> rows) {
    std::string text;
    text.reserve(512 + rows.size() * kRowGuess);
    // The heading has to be on the page before the writer below adds the rows after it.
    StartPageSection(page, kPageHeading);
    bulletin::BothSinks out{bulletin::AnsiSink{text}, ScorePageWriter(page)};
    AppendLeague(out, rows);
    return text;
}

LeagueFiles BuildLeagueFiles(std::string& page, const ServerFile& server, std::string_view ownName,
                             std::span<const LeagueGang> gangs) {
    // A title set in the server file takes precedence over `ownName` for the row of untagged
    // gangs.
    const auto rows = RankLeague(server.bbses, server.title ? std::string_view(*server.title) : ownName, gangs);
    LeagueFiles files{AppendLeagueSection(page, rows), {}};
    files.plain = PlainBulletin(files.ansi);
    return files;
}

// When the read yields no file, the caller gets a default ServerFile rather than an error.
ServerFile LeagueServer() {
    ServerFileRead read = ReadServerFile();
    return read.file ? std::move(*read.file) : ServerFile{};
}

// With a league, its two files join the others in a single ReplaceFiles call, and their spans
// point into `league`, which outlives it. Without one, the other bulletins are replaced first and
// then leftover league files are removed.
void ReplaceBulletins(std::span<const Replacement> bulletins, const std::optional<LeagueFiles>& league) {
    if (!league) {
        ReplaceFiles(bulletins);
        // A door game has none: one look, and no delete, on its rewrites.
        for (const std::string_view name : {kLeagueBulletinFileName, kPlainLeagueFileName})
            if (IsThere(name)) RemoveReplacedFileIfExists(name);
        return;
    }
    std::vector<Replacement> all(bulletins.begin(), bulletins.end());
    all.push_back({kLeagueBulletinFileName, Bytes(league->ansi)});
    all.push_back({kPlainLeagueFileName, Bytes(league->plain)});
    ReplaceFiles(all);
}

std::optional<File> OpenLeagueBulletin() {
    // Checked before opening, so a bulletin left on disk is not shown once no BBS is served.
    if (LeagueServer().bbses.empty()) return std::nullopt;
    return File::TryOpen(kLeagueBulletinFileName, File::Mode::ReadOnly);
}

}  // namespace kv
