/*
 * Turns the stored gangs into a season's archive, hall of fame entries and a fresh game, in an
 * order that a killed run can take up again. EndSeason takes the reset's locks and looks for a
 * mark; only when there is none does ArchiveSeason build the bulletins and write one. FinishSeason
 * then works from the mark alone, since the gangs it describes are emptied in its first step. The
 * pure functions in between build and parse the texts, and the searches they make for a season's
 * name are what keep a repeated run from adding an entry twice.
 */
#include "door/data/season.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>

#include "door/base/errors.h"
#include "door/base/shown_text.h"
#include "door/data/game_reset.h"
#include "door/data/gang_file.h"
#include "door/data/league.h"
#include "door/data/league_bulletin.h"
#include "door/data/score_bulletin.h"
#include "door/data/score_page.h"
#include "door/data/server_file.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"

namespace kv {

namespace {

constexpr std::string_view kEol = "\r\n";
// A finished season's name is made of digits and dashes, so it cannot end in this suffix, and the
// clean-up in ArchiveSeason cannot match a finished archive.
constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kMarkMagic = "KORVASH SEASON 1\n";
constexpr std::size_t kPlaces = 3;
constexpr int kNameColumn = 44;
// Eleven columns hold any 32-bit score, the longest being -2147483648.
constexpr int kScoreWidth = 11;

// Text already at or past the width comes back whole: a long name pushes its score to the right
// instead of being cut.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Code page 437 text as KORSCORE.HTM escapes it.
std::string Escaped(std::string_view cp437) {
    std::string out;
    ScorePageWriter page(out);
    page.Text(cp437);
    // Text leaves its colour span open, and EndLine is the public call that closes it. The newline
    // EndLine adds is then taken off again, so the result can stand inside a line of markup.
    page.EndLine();
    out.pop_back();
    return out;
}

// A view, not a copy: the string must outlive the span. A temporary passed straight into a call,
// as for the mark, lives until that call returns.
std::span<const std::uint8_t> Bytes(const std::string& t) {
    return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string SeasonsPath(std::string_view name) { return std::string(kSeasonsFolderName) + "/" + std::string(name); }

std::string PartPath(std::string_view season) { return SeasonsPath(std::string(season) + std::string(kPartSuffix)); }

// Whether HALLFAME.TXT's text has an entry for the season.
bool InHallOfFame(std::string_view text, std::string_view season) {
    // The line ends on both sides make the match exact: looking for 2031-05-01 does not find the
    // entry of 2031-05-01-2. It relies on the empty line that HallOfFameText puts before each
    // heading.
    const std::string key = std::string(kEol) + "Season " + std::string(season) + std::string(kEol);
    return text.find(key) != std::string_view::npos;
}

std::string BbsShownName(std::string_view tag, std::string_view gameName, const std::vector<BbsName>& bbses) {
    // The untagged gangs go under the game's name, or a fixed one if that is empty. A tag that is
    // not in the list, such as one since taken out of SERVER.KOR, is shown as the bare "[TAG]".
    if (tag.empty()) return gameName.empty() ? std::string("Korvash") : std::string(gameName);
    for (const BbsName& b : bbses)
        if (b.tag == tag) return "[" + std::string(tag) + "] " + b.name;
    return "[" + std::string(tag) + "]";
}

}  // namespace

SeasonStandings FinalStandings(const std::vector<GangRecord>& gangs, std::string_view gameName,
                               const std::vector<BbsName>& bbses) {
    SeasonStandings out;
    // Pointers into `gangs` are sorted instead of the records, so `gangs` must stay unchanged
    // until the names and scores are copied out below.
    std::vector<const GangRecord*> order;
    order.reserve(gangs.size());
    std::vector<LeagueGang> leagueGangs;
    leagueGangs.reserve(gangs.size());
    for (const GangRecord& g : gangs) {
        order.push_back(&g);
        leagueGangs.push_back(LeagueGangOf(g));
    }
    // The sort has to be stable: equal scores keep the order of `gangs`, which is how the earlier
    // slot wins a tie.
    std::stable_sort(order.begin(), order.end(),
                     [](const GangRecord* a, const GangRecord* b) { return a->score > b->score; });
    // LeaderTag gives the tag with its brackets, or nothing for an untagged leader, so it can be
    // put straight before the gang's name.
    for (std::size_t i = 0; i < order.size() && i < kPlaces; ++i)
        out.best.push_back({std::string(LeaderTag(order[i]->leaderName)) + order[i]->gangName, order[i]->score});
    // The league's ranking of the tags that have gangs: 64-bit totals, the
    // earlier tag (the game's own, untagged, first) winning a tie.
    const std::vector<LeagueRow> rows = RankLeague({}, gameName, leagueGangs);
    if (!rows.empty()) {
        out.bestBbs = BbsShownName(rows.front().tag, gameName, bbses);
        out.bestBbsScore = rows.front().totalScore;
    }
    return out;
}

std::string SeasonName(const TimeOfDay& day, const std::function<bool(const std::string&)>& taken) {
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.year, day.month, day.day);
    std::string name = date;
    // The bare date is tried first, then -2, -3 and so on. If 2031-05-01 and 2031-05-01-2 are
    // taken, the result is 2031-05-01-3. The loop ends only when `taken` says no.
    for (int n = 2; taken(name); ++n) name = std::string(date) + "-" + std::to_string(n);
    return name;
}

std::string HallOfFameText(std::string_view season, const SeasonStandings& standings) {
    // The entry opens with an empty line. It sets the seasons apart, and InHallOfFame needs its
    // line end in front of "Season".
    std::string out(kEol);
    out += "Season " + std::string(season) + std::string(kEol);
    // With no gangs there is no best BBS either, so the entry ends here without a "Top BBS" line.
    if (standings.best.empty()) return out + "  No gang played this season." + std::string(kEol);
    for (std::size_t i = 0; i < standings.best.size(); ++i) {
        const SeasonPlace& p = standings.best[i];
        // The place, such as "  1. ", takes five of the 44 columns, which leaves 39 for the name
        // before the scores stop lining up.
        out += Padded("  " + std::to_string(i + 1) + ". " + ShownText(p.shownName), kNameColumn);
        out += RightAligned(std::to_string(p.score), kScoreWidth) + std::string(kEol);
    }
    out += "  Top BBS: " + ShownText(standings.bestBbs) + ", " + std::to_string(standings.bestBbsScore) + " points" +
           std::string(kEol);
    return out;
}

std::string HallOfFameSection(std::string_view season, const SeasonStandings& standings) {
    // The season's name is the door's own: digits and dashes.
    const std::string s(season);
    // WithPageEntry looks for this opening tag to tell whether the season is on the page already,
    // so the two must be changed together.
    std::string out = "<section id=\"season-" + s + "\">\n<h2>Season " + s + "</h2>\n";
    if (standings.best.empty()) {
        out += "<p>No gang played this season.</p>\n";
    } else {
        out += "<ol>\n";
        for (const SeasonPlace& p : standings.best)
            out += "<li>" + Escaped(p.shownName) + " <b>" + std::to_string(p.score) + "</b></li>\n";
        out += "</ol>\n<p>Top BBS: " + Escaped(standings.bestBbs) + ", <b>" + std::to_string(standings.bestBbsScore) +
               "</b> points</p>\n";
    }
    // The link is relative to the hall of fame page and uses the archive's final name, not its
    // .part name. It works once FinishSeason has renamed the folder.
    out +=
        "<p><a href=\"" + SeasonsPath(s) + "/" + std::string(kPageFileName) + "\">Final scores</a></p>\n</section>\n";
    return out;
}

std::string WithTextEntry(std::string_view file, std::string_view season, std::string_view entry) {
    std::string out = file.empty() ? std::string("Korvash Hall of Fame") + std::string(kEol) : std::string(file);
    // An unchanged result tells FinishSeason that there is nothing to write.
    if (InHallOfFame(out, season)) return out;
    // A file a sysop's editor left without its last line end.
    if (out.size() < kEol.size() || out.compare(out.size() - kEol.size(), kEol.size(), kEol) != 0) out += kEol;
    out += entry;
    return out;
}

std::string WithPageEntry(std::string_view file, std::string_view season, std::string_view section) {
    constexpr std::string_view kTail = "</body>\n</html>\n";
    std::string out(file);
    if (out.empty()) {
        out =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Korvash Hall of Fame</title>\n<style>\n"
            "body{margin:0;padding:1em;background:#000;color:#aaaaaa;"
            "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",Consolas,monospace}\n"
            "h1{font-size:1.2em;font-weight:normal;color:#ff5555}\nh2{font-size:1em;color:#ffff55}\n"
            "b{color:#ffff55;font-weight:normal}\na{color:#55ffff}\n.c7{color:#55ffff}\n"
            "</style>\n</head>\n<body>\n<h1>Korvash Hall of Fame</h1>\n";
        // The new page is complete before any section is in it, so the first season goes in by the
        // same insertion as later ones.
        out += kTail;
    }
    // The closing quote is part of the search, so 2031-05-01 is not taken for 2031-05-01-2.
    if (out.find("<section id=\"season-" + std::string(season) + "\">") != std::string::npos) return out;
    // Sections go in before the last </body>, which keeps them in the order the seasons ended. A
    // page whose closing tag was edited away gets the section at its very end.
    const std::size_t end = out.rfind("</body>");
    out.insert(end == std::string::npos ? out.size() : end, section);
    return out;
}

// Each entry is preceded by its length in bytes, because the entries hold line ends themselves. An
// entry of 120 bytes is written as "120", a newline and then the 120 bytes, with nothing after
// them.
std::string EncodeSeasonMark(const SeasonMark& mark) {
    std::string out(kMarkMagic);
    out += mark.season + "\n";
    out += std::to_string(mark.textEntry.size()) + "\n" + mark.textEntry;
    out += std::to_string(mark.pageSection.size()) + "\n" + mark.pageSection;
    return out;
}

std::optional<SeasonMark> DecodeSeasonMark(std::string_view bytes) {
    if (!bytes.starts_with(kMarkMagic)) return std::nullopt;
    bytes.remove_prefix(kMarkMagic.size());
    // Takes one line off the front of `bytes`, without its newline. A last line that has no
    // newline counts as cut short and gives nothing.
    const auto line = [&bytes]() -> std::optional<std::string> {
        const std::size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;
        std::string l(bytes.substr(0, nl));
        bytes.remove_prefix(nl + 1);
        return l;
    };
    const auto counted = [&]() -> std::optional<std::string> {
        const auto n = line();
        // At most nine digits keeps the number under 1,000,000,000, so stoul can neither throw nor
        // overflow.
        if (!n || n->empty() || n->size() > 9 || n->find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const auto size = static_cast<std::size_t>(std::stoul(*n));
        // A length beyond what is left means the mark is cut short.
        if (size > bytes.size()) return std::nullopt;
        std::string t(bytes.substr(0, size));
        bytes.remove_prefix(size);
        return t;
    };
    SeasonMark mark;
    const auto season = line();
    // The season's name becomes part of folder paths and of page markup, so only the characters
    // SeasonName can produce are let through.
    if (!season || season->empty() || season->find_first_not_of("0123456789-") != std::string::npos)
        return std::nullopt;
    mark.season = *season;
    // Both entries are read from the same shrinking view, so this order must match the one in
    // EncodeSeasonMark.
    auto text = counted();
    auto page = counted();
    // Leftover bytes make the mark invalid too: a mark is taken whole or not at all.
    if (!text || !page || !bytes.empty()) return std::nullopt;
    mark.textEntry = std::move(*text);
    mark.pageSection = std::move(*page);
    return mark;
}

namespace {

struct ResetLocks {
    FileLock gang;
    FileLock mail;
    FileLock bulletin;
};

// The sysop's reset's locks, in the usual order.
std::optional<ResetLocks> LockForReset() {
    // Each lock is waited for in turn, and failing to get any one of them gives nothing. The
    // callers then report Busy, having changed no file.
    auto gang = FileLock::Acquire(kGangLockName, LockMode::Exclusive);
    if (!gang) return std::nullopt;
    auto mail = FileLock::Acquire(kMailLockName, LockMode::Exclusive);
    if (!mail) return std::nullopt;
    auto bulletin = FileLock::Acquire(kBulletinLockName, LockMode::Exclusive);
    if (!bulletin) return std::nullopt;
    return ResetLocks{std::move(*gang), std::move(*mail), std::move(*bulletin)};
}

std::optional<SeasonMark> ReadMark() {
    const auto bytes = TryReadWholeFile(kSeasonMarkName);
    if (!bytes) return std::nullopt;
    auto mark = DecodeSeasonMark(Text(*bytes));
    // Written whole by a rename, so anything else is no mark of ours.
    if (!mark) throw FatalIoError{EINVAL, std::string(kSeasonMarkName) + " is not a season's mark"};
    return mark;
}

std::vector<BbsName> ServedBbsNames() {
    std::vector<BbsName> names;
    // A SERVER.KOR that is missing or has a fault gives an empty list here, not an error, and the
    // standings then show bare tags.
    const ServerFileRead read = ReadServerFile();
    if (read.file)
        for (const ServedBbs& b : read.file->bbses) names.push_back({b.tag, b.name});
    return names;
}

std::vector<GangRecord> StoredGangs() {
    std::vector<GangRecord> gangs;
    GangFile file = GangFile::OpenOrCreate();
    file.Scan([&](std::int32_t, const GangRecord& g) {
        gangs.push_back(g);
        return true;
    });
    file.Close();
    return gangs;
}

// Steps 2 to 4: the final bulletins into SEASONS/<name>.part, then the mark
// that ends the season. The old season stays whole until the mark is in
// place; a half-made folder of a killed run is made again.
SeasonMark ArchiveSeason(const SeasonSetup& setup) {
    // The gangs are read once, and the bulletins, the league and the standings all come from this
    // one list.
    const std::vector<GangRecord> gangs = StoredGangs();
    MakeFolder(std::string(kSeasonsFolderName));
    // This is reached only when no mark exists, so a .part folder found here belongs to a run that
    // was killed before it decided anything. With a mark in place the folder would be the only
    // archive, and FinishSeason would still need it.
    for (const std::string& n : FolderEntries(std::string(kSeasonsFolderName)))
        if (n.ends_with(kPartSuffix)) RemoveFolderOfFiles(SeasonsPath(n));
    SeasonMark mark;
    // A name the hall of fame has is taken too, though its folder be gone.
    const std::string hall = Text(TryReadWholeFile(kHallOfFameFileName).value_or(std::vector<std::uint8_t>{}));
    mark.season = SeasonName(setup.now, [&](const std::string& n) {
        return FolderExists(SeasonsPath(n)) || InHallOfFame(hall, n);
    });
    const std::string part = PartPath(mark.season);
    MakeFolder(part);
    const std::string ansi = BuildScoreBulletin(gangs);
    const std::string plain = PlainBulletin(ansi);
    // The league is ranked from the same gangs, so the archive's standings
    // are one moment's, like a rewrite's.
    const ServerFile server = LeagueServer();
    // Stays empty when SERVER.KOR lists no BBSes. The page then has no league section and the
    // archive no league files.
    std::optional<std::vector<LeagueRow>> league;
    if (!server.bbses.empty()) {
        std::vector<LeagueGang> leagueGangs;
        leagueGangs.reserve(gangs.size());
        for (const GangRecord& g : gangs) leagueGangs.push_back(LeagueGangOf(g));
        league = RankLeague(server.bbses, server.title ? std::string_view(*server.title) : setup.gameName, leagueGangs);
    }
    const std::string page = BuildScorePage(gangs, setup.gameName, setup.now, league);
    std::vector<std::string> paths = {part + "/" + std::string(kBulletinFileName),
                                      part + "/" + std::string(kPlainBulletinFileName),
                                      part + "/" + std::string(kPageFileName)};
    std::vector<std::string> data = {ansi, plain, page};
    if (league) {
        const std::string leagueAnsi = BuildLeagueBulletin(*league);
        paths.push_back(part + "/" + std::string(kLeagueBulletinFileName));
        data.push_back(leagueAnsi);
        paths.push_back(part + "/" + std::string(kPlainLeagueFileName));
        data.push_back(PlainBulletin(leagueAnsi));
    }
    std::vector<Replacement> files;
    // The spans point into `data`, so they are made only after its last push_back: growing the
    // vector may move the strings.
    for (std::size_t i = 0; i < paths.size(); ++i) files.push_back({paths[i], Bytes(data[i])});
    ReplaceFiles(files);
    const SeasonStandings standings = FinalStandings(gangs, setup.gameName, ServedBbsNames());
    mark.textEntry = HallOfFameText(mark.season, standings);
    mark.pageSection = HallOfFameSection(mark.season, standings);
    // The point of no return. It must come after the archive's files are written, because the next
    // step empties the gangs they were made from, and a mark without its archive would lose the
    // season.
    ReplaceFile(kSeasonMarkName, Bytes(EncodeSeasonMark(mark)));
    return mark;
}

// Steps 5 to 8, each done again harmlessly after a kill: the reset, the
// archive under its name, the hall of fame's entries, the mark gone.
void FinishSeason(const SeasonMark& mark, const FileLock& gangLockHeld) {
    EmptyGameFiles(gangLockHeld);
    const std::string part = PartPath(mark.season);
    // On a repeated run the folder may have its final name already, and there is then nothing to
    // rename.
    if (FolderExists(part)) RenameDurably(part, SeasonsPath(mark.season));
    const std::string text = Text(TryReadWholeFile(kHallOfFameFileName).value_or(std::vector<std::uint8_t>{}));
    const std::string withText = WithTextEntry(text, mark.season, mark.textEntry);
    if (withText != text) ReplaceFile(kHallOfFameFileName, Bytes(withText));
    const std::string page = Text(TryReadWholeFile(kHallOfFamePageName).value_or(std::vector<std::uint8_t>{}));
    const std::string withPage = WithPageEntry(page, mark.season, mark.pageSection);
    if (withPage != page) ReplaceFile(kHallOfFamePageName, Bytes(withPage));
    RemoveFileIfExists(kSeasonMarkName);
    // The removal itself has to last. A mark that came back after a power failure would make the
    // next run empty the new season's game files.
    SyncDirectoryOf(std::string(kSeasonMarkName));
}

}  // namespace

SeasonResult EndSeason(const SeasonSetup& setup) {
    SeasonResult result;
    {
        const auto locks = LockForReset();
        // The outcome is still Busy from its initial value.
        if (!locks) return result;
        // Looked for only once the locks are held, so no other node can be halfway through the
        // same season. A mark found here means `setup.now` and the present gangs play no part in
        // the archive.
        std::optional<SeasonMark> mark = ReadMark();
        result.outcome = mark ? SeasonOutcome::Resumed : SeasonOutcome::Ended;
        if (!mark) mark = ArchiveSeason(setup);
        FinishSeason(*mark, locks->gang);
        result.season = mark->season;
    }
    // Numbered after every rewrite that read the old season, so none of
    // those can put its standings over the new season's.
    ScoreFilesResult written = RewriteScoreFiles(setup.config, setup.gameName, setup.pageCopyPath, setup.clock);
    result.bulletins = written.outcome;
    result.sysopNotes = std::move(written.sysopNotes);
    return result;
}

FileOutcome FinishInterruptedSeason() {
    // A quick look without locks, so an ordinary start does not wait for other nodes.
    if (!FindGameFile(kSeasonMarkName)) return FileOutcome::Ok;
    const auto locks = LockForReset();
    if (!locks) return FileOutcome::Busy;
    // Read again under the locks: another node may have finished the season while this one waited,
    // and then there is nothing left to do.
    if (const auto mark = ReadMark()) FinishSeason(*mark, locks->gang);
    return FileOutcome::Ok;
}

}  // namespace kv
