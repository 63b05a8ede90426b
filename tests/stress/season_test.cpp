// /SEASON while a crowd of callers plays: the archive and the hall of fame
// hold the final standings, and every gang whose enrolment was reported
// done before the season's end is in the archive, every later one in the
// new season, none in both and none lost.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "door/data/gang_file.h"
#include "door/data/season.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"
#include "tests/stress/crowd.h"
#include "tests/stress/door_process.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"

namespace {

std::string Witness(int i) { return "Witness " + std::to_string(i); }

// An enrolment as the door makes one: appended under the gang lock, synced
// before it is reported.
void Enrol(int i) {
    const auto lock = kv::FileLock::Acquire(kv::kGangLockName, kv::LockMode::Exclusive);
    ASSERT_TRUE(lock);
    kv::GangFile file = kv::GangFile::OpenOrCreate();
    kv::GangRecord g = kvtest::NewGang(Witness(i), "witness" + std::to_string(i));
    g.score = 1;
    file.Write(file.Count() + 1, g);
    file.Close();
}

struct Line {
    std::string name;
    long score;
};

// The gang lines of a plain bulletin.
std::vector<Line> BulletinGangs(const std::string& text) {
    static const std::regex kGang(R"(^\[ *[0-9]+ *\] *(.*[^ ]) +\[(-?[0-9]+)\] +\{-?[0-9]+\}\r?$)");
    std::vector<Line> out;
    std::istringstream in(text);
    std::smatch m;
    for (std::string l; std::getline(in, l);)
        if (std::regex_match(l, m, kGang)) out.push_back({m[1], std::stol(m[2])});
    return out;
}

std::vector<int> WitnessesIn(const std::vector<std::string>& names, int enrolled) {
    std::vector<int> found;
    for (const std::string& n : names)
        for (int i = 1; i <= enrolled; ++i)
            if (n == Witness(i)) found.push_back(i);
    return found;
}

TEST(SeasonWhilePlaying, ArchiveHoldsEverySaveReportedBeforeTheEnd) {
    kvtest::ScopedGameDir dir;
    constexpr int kCallers = 6;
    kvstress::WriteCrowdGame(kCallers);
    kv::MakeFolder(dir.path() + "/nodes");
    kvstress::Crowd crowd = kvstress::StartCrowd(kCallers, 3.0, dir.path() + "/nodes");
    ::usleep(500 * 1000);

    int enrolled = 0;
    while (enrolled < 5) Enrol(++enrolled);
    kvtest::ChainValues sysop;
    sysop.remote = false;
    kvstress::BotPlan plan;
    plan.logPath = dir.path() + "/season.log";
    const pid_t season = kvstress::SpawnDoor(dir.path() + "/sysop", sysop, plan, {"/SEASON"});
    int status = 0;
    const double deadline = kvstress::NowSeconds() + 30;
    while (::waitpid(season, &status, WNOHANG) == 0 && kvstress::NowSeconds() < deadline) Enrol(++enrolled);
    for (int i = 0; i < 3; ++i) Enrol(++enrolled);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const kvstress::CrowdResult played = kvstress::AwaitCrowd(crowd);
    // The season ended among callers who were playing turns.
    EXPECT_GT(played.turns, 0);
    for (const std::string& f : played.faults) std::printf("caller: %s\n", f.c_str());
    std::printf("%d enrolments, %ld turns\n", enrolled, played.turns);

    const std::vector<std::string> seasons = kv::FolderEntries("SEASONS");
    ASSERT_EQ(seasons.size(), 1u);
    const std::vector<Line> archived = BulletinGangs(kvtest::ReadFileBytes("SEASONS/" + seasons[0] + "/KORSCORE.TXT"));
    std::vector<std::string> archivedNames;
    for (const Line& l : archived) archivedNames.push_back(l.name);
    std::vector<std::string> newNames;
    for (const kv::GangRecord& g : kvtest::ReadGangFile()) newNames.push_back(g.gangName);

    // Every caller's gang was in the old season.
    for (int i = 1; i <= kCallers; ++i)
        EXPECT_NE(std::find(archivedNames.begin(), archivedNames.end(), kvstress::CrowdGang(i)), archivedNames.end())
            << kvstress::CrowdGang(i);
    // The witnesses: 1..j archived, j+1..all in the new season, in order.
    const std::vector<int> before = WitnessesIn(archivedNames, enrolled);
    const std::vector<int> after = WitnessesIn(newNames, enrolled);
    ASSERT_GE(before.size(), 5u);
    ASSERT_GE(after.size(), 3u);
    ASSERT_EQ(before.size() + after.size(), static_cast<std::size_t>(enrolled));
    for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(before[k], static_cast<int>(k) + 1);
    for (std::size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k], static_cast<int>(before.size() + k) + 1);

    // The hall of fame's three are the archive's three best.
    std::vector<Line> best = archived;
    std::stable_sort(best.begin(), best.end(), [](const Line& a, const Line& b) { return a.score > b.score; });
    const std::string hall = kvtest::ReadFileBytes("HALLFAME.TXT");
    std::size_t at = hall.find("\r\nSeason " + seasons[0] + "\r\n");
    ASSERT_NE(at, std::string::npos);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string place = "  " + std::to_string(k + 1) + ". " + best[k].name;
        const std::size_t next = hall.find(place, at);
        ASSERT_NE(next, std::string::npos) << place;
        EXPECT_NE(hall.find(std::to_string(best[k].score) + "\r\n", next), std::string::npos) << place;
        at = next;
    }
    EXPECT_FALSE(kv::FindGameFile(kv::kSeasonMarkName));
}

}  // namespace
