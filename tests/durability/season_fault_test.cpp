// korvash /SEASON killed at each of its writes, syncs and renames (the
// preloaded shim, shim/fault_shim.c): what it leaves is the old season
// whole, or the end decided (SEASON.END), or the new season begun with
// its archive and hall of fame complete; a second /SEASON, or any door's
// start, then completes it, and no season is ever archived twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "door/data/season.h"
#include "door/formats/config_record.h"
#include "door/formats/game_files.h"
#include "door/formats/mail_record.h"
#include "door/platform/files.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

// A frozen clock: every run names the same season and writes the same page.
constexpr const char* kClock = "KVFAULT_CLOCK=1798200000";

void WriteGame() {
    kv::ConfigRecord config = kvtest::DefaultConfig();
    config.ansiScorePath.clear();
    config.asciiScorePath.clear();
    kvtest::WriteConfigFile(config);
    kvtest::ChainValues sysop;
    sysop.remote = false;
    kvtest::WriteChainFile(sysop);
    std::vector<kv::GangRecord> gangs;
    for (const auto& [name, leader, score] : {std::tuple{"Red Dogs", "[XA]ann", 700},
                                              {"Blue Cats", "[BB]bo", 900},
                                              {"Grey Owls", "cy", 300},
                                              {"Gold Bugs", "[XA]di", 800}}) {
        kv::GangRecord g = kvtest::NewGang(name, leader);
        g.score = score;
        gangs.push_back(g);
    }
    kvtest::WriteGangFile(gangs);
    kvtest::WriteFileBytes("MAIL.KOR", std::string(kv::kMailRecordSize * 2, 'm'));
    kvtest::WriteFileBytes("KORSCORE.ANS", "an earlier rewrite");
    kvtest::WriteFileBytes("SERVER.KOR", "tag=XA name=Xanadu port=5601\ntag=BB name=Bytes port=5602\n");
    kvtest::WriteFileBytes("KORLEAGUE.ANS", "a stale league table");
}

int RunDoor(const std::string& dir, const std::vector<std::string>& args, std::vector<std::string> env) {
    env.push_back(std::string("LD_PRELOAD=") + KVFAULT_SHIM);
    env.push_back(kClock);
    // A sanitized door checks that its runtime is loaded first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    int code = -1;
    {
        kvtest::PtySession p(kvtest::PtyOptions().Dir(dir).Args(args).Env(env).StderrTo(dir + ".stderr"));
        code = p.WaitExit(10000);
    }
    kv::RemoveFileIfExists(dir + ".stderr");
    return code;
}

std::string Read(const std::string& path) {
    const auto bytes = kv::TryReadWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

// What the season's end is judged by: the archive folders and their
// files, the hall of fame, the gangs and the mail.
struct State {
    std::map<std::string, std::string> archive;  // "<folder>/<file>" -> bytes
    std::string hallText;
    std::string hallPage;
    std::size_t gangs = 0;
    std::string mail;
    bool marked = false;
};

State Look() {
    State s;
    for (const std::string& folder : kv::FolderEntries("SEASONS"))
        for (const std::string& file : kv::FolderEntries("SEASONS/" + folder))
            s.archive[folder + "/" + file] = Read("SEASONS/" + folder + "/" + file);
    s.hallText = Read("HALLFAME.TXT");
    s.hallPage = Read("HALLFAME.HTM");
    s.gangs = kvtest::ReadGangFile().size();
    s.mail = Read("MAIL.KOR");
    s.marked = kv::FindGameFile(kv::kSeasonMarkName).has_value();
    return s;
}

std::size_t Points(const std::string& log) {
    std::istringstream in(Read(log));
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::string("WSDTRU").find(line[0]) != std::string::npos) ++n;
    return n;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Reference {
    State before;
    State after;
    std::size_t points = 0;
};

Reference Clean() {
    kvtest::ScopedGameDir dir;
    WriteGame();
    Reference r;
    r.before = Look();
    EXPECT_EQ(RunDoor(dir.path(), {"/SEASON"}, {"KVFAULT_LOG=" + dir.path() + ".log"}), 0);
    r.after = Look();
    r.points = Points(dir.path() + ".log");
    kv::RemoveFileIfExists(dir.path() + ".log");
    return r;
}

void ExpectEnded(const State& now, const Reference& ref, const std::string& what) {
    EXPECT_EQ(now.archive, ref.after.archive) << what;
    EXPECT_EQ(now.hallText, ref.after.hallText) << what;
    EXPECT_EQ(now.hallPage, ref.after.hallPage) << what;
    EXPECT_EQ(now.gangs, 0u) << what;
    EXPECT_EQ(now.mail, "") << what;
    EXPECT_FALSE(now.marked) << what;
}

TEST(SeasonFaults, AKillAtEveryPointLeavesAWholeSeasonAndARerunCompletesIt) {
    const Reference ref = Clean();
    // The reference itself: one archive of the four gangs, one entry.
    ASSERT_EQ(ref.before.gangs, 4u);
    ASSERT_FALSE(ref.after.archive.empty());
    const std::string season = ref.after.archive.begin()->first.substr(0, ref.after.archive.begin()->first.find('/'));
    EXPECT_NE(ref.after.archive.at(season + "/KORSCORE.TXT").find("[BB]Blue Cats"), std::string::npos);
    // The league is ranked from the final gangs, not copied as it stood.
    EXPECT_NE(ref.after.archive.at(season + "/KORLEAGUE.ANS").find("Xanadu"), std::string::npos);
    EXPECT_EQ(Count(ref.after.hallText, "\r\nSeason "), 1u);
    EXPECT_EQ(Count(ref.after.hallPage, "<section id=\"season-"), 1u);
    ASSERT_GT(ref.points, 10u);

    int old = 0, decided = 0, begun = 0;
    for (std::size_t n = 1; n <= ref.points; ++n) {
        const std::string what = "killed at point " + std::to_string(n);
        kvtest::ScopedGameDir dir;
        WriteGame();
        ASSERT_EQ(RunDoor(dir.path(), {"/SEASON"}, {"KVFAULT_AT=" + std::to_string(n), "KVFAULT_DO=kill"}), 128 + 9)
            << what;
        const State left = Look();
        if (left.marked) {
            ++decided;
        } else if (left.gangs == 0) {
            // The new season begun: everything but the new bulletins is in.
            ++begun;
            ExpectEnded(left, ref, what);
            continue;
        } else {
            // The old season whole; at most a half-made folder under a
            // temporary name, which is no archive.
            ++old;
            EXPECT_EQ(left.gangs, ref.before.gangs) << what;
            EXPECT_EQ(left.mail, ref.before.mail) << what;
            EXPECT_EQ(left.hallText, "(none)") << what;
            for (const auto& [name, bytes] : left.archive)
                EXPECT_TRUE(name.starts_with(season + ".part/")) << what << ": " << name;
        }
        // Every other run finishes through a door's start (a purge of a
        // gang there is none of) instead of a second /SEASON.
        const bool byDoor = left.marked && n % 2 == 0;
        const int code =
            RunDoor(dir.path(), byDoor ? std::vector<std::string>{"/PURGE", "99"} : std::vector<std::string>{"/SEASON"},
                    {});
        EXPECT_EQ(code, byDoor ? 1 : 0) << what;
        ExpectEnded(Look(), ref, what + ", then run again");
        // Nor is a half-written temporary of the killed run left.
        for (const std::string& name : kv::FolderEntries("."))
            EXPECT_FALSE(name.ends_with(".new")) << what << ": " << name;
    }
    // Each kind of state was met.
    EXPECT_GT(old, 0);
    EXPECT_GT(decided, 0);
    EXPECT_GT(begun, 0);
}

}  // namespace
