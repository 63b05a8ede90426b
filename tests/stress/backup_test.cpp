// korvash --backup while 16 callers play: every copy holds every save made
// before it began, and restores to a game that plays.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/formats/gang_record.h"
#include "door/platform/locks.h"
#include "door/runtime/session.h"
#include "tests/stress/bot.h"
#include "tests/stress/crowd.h"
#include "tests/stress/door_process.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/run_program.h"

namespace {

constexpr int kCallers = 16;
constexpr int kCopies = 6;
// A gang no caller plays; the spare word the test marks is one only its
// own caller would change.
constexpr int kIdleGang = kCallers + 1;
constexpr std::int16_t kTurns = 30000;

// The bots' day, with every gang's turns for it already granted: from
// here a gang's turns left only go down, one with each turn's save.
void GrantTheDaysTurns() {
    std::vector<kv::GangRecord> gangs = kvtest::ReadGangFile();
    for (kv::GangRecord& g : gangs) {
        g.turnsLeft = kTurns;
        g.lastPlayDay = kv::DayStamp({2026, 12, 22, 12, 0, 0, 0});
    }
    kvtest::WriteGangFile(gangs, false);
}

// Each gang's turns left as a reader under the gang lock sees them now:
// every save reported so far is in them.
std::vector<std::int16_t> StoredTurns() {
    const auto lock = kv::LockGangFileShared();
    EXPECT_TRUE(lock);
    auto f = kv::GangFile::TryOpenExisting();
    std::vector<std::int16_t> turns;
    if (!lock || !f) return turns;
    f->Scan([&](std::int32_t, const kv::GangRecord& g) {
        turns.push_back(g.turnsLeft);
        return true;
    });
    [[maybe_unused]] const kv::JournalSync none = f->Close();
    return turns;
}

// As a node between its commit and its write in place: the idle gang's
// spare word set to `mark` through the journal, then the gang lock turned
// shared in place, so that until it is let go no node can write the
// change in place: a reader finds it in the journal only.
struct HeldChange {
    std::optional<kv::FileLock> lock;
    kv::JournalSync sync;
};
HeldChange CommitAndHold(std::int16_t mark) {
    HeldChange h;
    h.lock = kv::LockGangFileForChange();
    EXPECT_TRUE(h.lock);
    auto f = kv::GangFile::TryOpenExisting();
    kv::GangRecord g;
    EXPECT_TRUE(f && f->Read(kIdleGang, g));
    if (!h.lock || !f) return h;
    g.spareWord = mark;
    f->Write(kIdleGang, g);
    h.sync = f->Close();
    flock shared{};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(h.lock->fd(), F_OFD_SETLK, &shared), 0);
    return h;
}

std::vector<kv::GangRecord> GangsIn(const std::string& path) {
    const std::string bytes = kvtest::ReadFileBytes(path);
    std::vector<kv::GangRecord> out;
    for (std::size_t at = kv::kGangRecordSize; at + kv::kGangRecordSize <= bytes.size(); at += kv::kGangRecordSize) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        out.push_back(kv::DecodeGang(std::span<const std::uint8_t, kv::kGangRecordSize>(p, kv::kGangRecordSize)));
    }
    return out;
}

// The README's restore: no journal, every file of the copy over the
// game's.
void Restore(const std::string& copy, const std::string& game) {
    ::unlink((game + "/KORVASH.JNL").c_str());
    DIR* d = ::opendir(copy.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        kvtest::WriteFileBytes(game + "/" + name, kvtest::ReadFileBytes(copy + "/" + name));
        ++files;
    }
    ::closedir(d);
    EXPECT_GE(files, 9);
}

// One call of gang `i` in `game`, one turn long; the bot's log.
std::vector<std::vector<std::string>> PlayOneTurn(const std::string& game, int i) {
    kvstress::BotPlan plan;
    plan.alias = kvstress::CrowdLeader(i);
    plan.gangName = kvstress::CrowdGang(i);
    plan.turns = 1;
    plan.logPath = game + "/restored.log";
    plan.deadline = kvstress::NowSeconds() + 30;
    kvtest::ChainValues chain;
    chain.alias = plan.alias;
    char here[4096];
    EXPECT_NE(::getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(::chdir(game.c_str()), 0);
    const pid_t pid = kvstress::SpawnDoor(game + "/node", chain, plan);
    EXPECT_EQ(::chdir(here), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return kvstress::ReadLog(plan.logPath);
}

// What a restored game must do: read every gang, and play a turn that
// lands on the copy's record of the gang.
void ExpectRestoredGamePlays(const std::string& copy, const std::string& game) {
    const std::vector<kv::GangRecord> copied = GangsIn(copy + "/KORVASH.DAT");
    const auto log = PlayOneTurn(game, 3);
    EXPECT_FALSE(log.empty());
    for (const auto& line : log) EXPECT_NE(line[0], "STUCK") << line.back();
    const std::vector<kv::GangRecord> after = GangsIn(game + "/KORVASH.DAT");
    ASSERT_EQ(after.size(), copied.size());
    EXPECT_EQ(after[2].turnsLeft, copied[2].turnsLeft - 1);
    // The turn's bulletin is written from every gang the door read.
    const std::string bulletin = kvtest::ReadFileBytes(game + "/KORSCORE.TXT");
    for (int i = 1; i <= kIdleGang; ++i)
        EXPECT_NE(bulletin.find(kvstress::CrowdGang(i)), std::string::npos) << kvstress::CrowdGang(i);
}

TEST(BackupWhilePlaying, EveryCopyHoldsTheSavesBeforeItAndRestoresToAGameThatPlays) {
    kvtest::ScopedGameDir game;
    kvstress::WriteCrowdGame(kIdleGang);
    GrantTheDaysTurns();
    kvstress::Crowd crowd = kvstress::StartCrowd(kCallers, 4.0, game.path());

    std::vector<std::vector<std::int16_t>> before;
    std::vector<std::string> copies;
    for (int k = 0; k < kCopies; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        HeldChange held = CommitAndHold(static_cast<std::int16_t>(100 + k));
        before.push_back(StoredTurns());
        copies.push_back(game.path() + "/copies/" + std::to_string(k));
        kvtest::RunOptions o;
        o.args = {"--backup", copies.back()};
        const kvtest::Ran r = kvtest::RunToEnd(o);
        held.lock->Release();
        held.sync.Finish();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind("korvash: backup of 17 gangs and ", 0), 0U) << r.out;
    }
    const kvstress::CrowdResult played = kvstress::AwaitCrowd(crowd);
    ASSERT_TRUE(played.faults.empty()) << played.faults.front();
    // No caller waited on the backups.
    EXPECT_LT(played.longestAnswer, 1.0);

    std::vector<std::int16_t> previous(kCallers, kTurns);
    for (int k = 0; k < kCopies; ++k) {
        SCOPED_TRACE("copy " + std::to_string(k));
        const std::vector<kv::GangRecord> gangs = GangsIn(copies[k] + "/KORVASH.DAT");
        ASSERT_EQ(gangs.size(), static_cast<std::size_t>(kIdleGang));
        ASSERT_EQ(before[k].size(), gangs.size());
        EXPECT_EQ(gangs[kIdleGang - 1].spareWord, 100 + k) << "the change the journal alone held";
        for (int i = 0; i < kCallers; ++i) {
            EXPECT_EQ(gangs[i].gangName, kvstress::CrowdGang(i + 1));
            // Every save before the backup began, and every save the copy
            // before it held.
            EXPECT_LE(gangs[i].turnsLeft, before[k][i]) << kvstress::CrowdGang(i + 1);
            EXPECT_LE(gangs[i].turnsLeft, previous[i]) << kvstress::CrowdGang(i + 1);
            previous[i] = gangs[i].turnsLeft;
        }
        EXPECT_FALSE(kvtest::FileExists(copies[k] + "/KORVASH.JNL"));
    }
    // The callers played on while the copies were taken.
    long first = 0;
    long last = 0;
    for (const kv::GangRecord& g : GangsIn(copies.front() + "/KORVASH.DAT")) first += g.turnsLeft;
    for (const kv::GangRecord& g : GangsIn(copies.back() + "/KORVASH.DAT")) last += g.turnsLeft;
    EXPECT_LT(last, first);

    // Into a folder of its own, and over the game itself (its journal gone).
    const std::string fresh = game.path() + "/restored";
    ASSERT_EQ(::mkdir(fresh.c_str(), 0755), 0);
    Restore(copies[1], fresh);
    ExpectRestoredGamePlays(copies[1], fresh);
    Restore(copies.front(), game.path());
    ExpectRestoredGamePlays(copies.front(), game.path());
}

}  // namespace
