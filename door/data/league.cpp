/*
 * Reduces gang records to a tag, name and score, then groups those by tag into rows, totals them,
 * sorts them and numbers the ranks.
 */
#include "door/data/league.h"

#include <algorithm>
#include <map>

namespace kv {

LeagueGang LeagueGangOf(const GangRecord& g) {
    std::string_view tag = LeaderTag(g.leaderName);
    // Drops the first and last character, so "[ABC]" gives "ABC".
    if (!tag.empty()) tag = tag.substr(1, tag.size() - 2);
    return {std::string(tag), g.gangName, g.score};
}

std::vector<LeagueRow> RankLeague(std::span<const ServedBbs> bbses, std::string_view ownName,
                                  std::span<const LeagueGang> gangs) {
    std::vector<LeagueRow> rows;
    rows.reserve(bbses.size() + 1);
    // Holds indices, not pointers: a tag not listed adds a row, and that may reallocate `rows`.
    std::map<std::string, std::size_t, std::less<>> byTag;
    for (const ServedBbs& b : bbses) {
        byTag.emplace(b.tag, rows.size());
        rows.push_back(LeagueRow{0, b.tag, b.name, 0, 0, {}, 0});
    }
    for (const LeagueGang& g : gangs) {
        auto at = byTag.find(g.tag);
        if (at == byTag.end()) {
            at = byTag.emplace(g.tag, rows.size()).first;
            rows.push_back(LeagueRow{0, g.tag, g.tag.empty() ? std::string(ownName) : std::string(), 0, 0, {}, 0});
        }
        LeagueRow& row = rows[at->second];
        // The zero count lets a first gang with a score of 0 or less become the best; the strict
        // comparison keeps the earlier gang on a tie.
        if (row.gangs == 0 || g.score > row.bestScore) {
            row.bestGang = g.gangName;
            row.bestScore = g.score;
        }
        ++row.gangs;
        row.totalScore += g.score;
    }
    std::sort(rows.begin(), rows.end(), [](const LeagueRow& a, const LeagueRow& b) {
        return a.totalScore != b.totalScore ? a.totalScore > b.totalScore : a.tag < b.tag;
    });
    // Runs forward because a tie copies the rank above it: totals 50, 50, 30 give 1, 1, 3.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].rank =
            i > 0 && rows[i].totalScore == rows[i - 1].totalScore ? rows[i - 1].rank : static_cast<std::int64_t>(i) + 1;
    return rows;
}

}  // namespace kv
