#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <unistd.h>
#include <vector>

#include "door/base/settings.h"
#include "door/data/config_file.h"
#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/data/score_bulletin.h"
#include "door/play/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kv::JournalEntry;
using kv::JournalState;
using kv::JournalTarget;
using kv::JournalWrite;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
const std::size_t kHeader = kv::EncodeJournalFile({}, {}).size();
std::string AsText(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

const std::vector<JournalWrite> kTwoFiles = {
    {JournalTarget::GangFile, 423, Bytes("first gang")},
    {JournalTarget::GangFile, 846 + 5, Bytes("second")},
    {JournalTarget::ConfigFile, 338 + 330, Bytes("\x01\x02\x03\x04")},
};
const std::vector<JournalWrite> kLater = {{JournalTarget::GangFile, 423 + 3, Bytes("later")}};

bool SameWrites(const std::vector<JournalWrite>& a, const std::vector<JournalWrite>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].target != b[i].target || a[i].offset != b[i].offset || a[i].bytes != b[i].bytes) return false;
    return true;
}

// Every prefix of the log is what a kill or a power cut during a commit can
// leave; only the entries before the cut are whole, and a flipped byte
// ends the log where it lies.
// The session plays the gang at `index` of the file as it is stored now.
void PlayStoredGang(kvtest::TestSession& t, std::size_t index) {
    t.s.currentGang = kvtest::ReadGangFile()[index];
    t.s.currentGangBase = t.s.currentGang;
}

TEST(Journal, OnlyWholeEntriesDecode) {
    const std::vector<std::uint8_t> whole = kv::EncodeJournalFile({2, 2, 0}, {{7, kTwoFiles}, {8, kLater}});
    const std::size_t first = kHeader + kv::EncodeJournalEntry(7, kTwoFiles).size();
    const auto entries = kv::DecodeJournalEntries(whole);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].number, 7u);
    EXPECT_TRUE(SameWrites(entries[0].writes, kTwoFiles));
    EXPECT_TRUE(SameWrites(entries[1].writes, kLater));
    for (std::size_t n = kHeader; n < whole.size(); ++n) {
        const std::size_t expected = n < first ? 0 : 1;
        const std::vector<std::uint8_t> torn(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(kv::DecodeJournalEntries(torn).size(), expected) << n << " bytes";
        std::vector<std::uint8_t> flipped = whole;
        flipped[n] ^= 0x20;
        EXPECT_EQ(kv::DecodeJournalEntries(flipped).size(), expected) << "byte " << n << " changed";
    }
    // An entry left from before the log was cut back is not its next one.
    EXPECT_EQ(kv::DecodeJournalEntries(kv::EncodeJournalFile({9, 9, 0}, {{7, kTwoFiles}, {9, kLater}})).size(), 1u);
}

struct Files {
    std::string gangs;
    std::string config;
};

Files WriteGame() {
    kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo")});
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    return {kvtest::ReadFileBytes("KORVASH.DAT"), kvtest::ReadFileBytes("CONFIG.KOR")};
}

Files ReadFiles() { return {kvtest::ReadFileBytes("KORVASH.DAT"), kvtest::ReadFileBytes("CONFIG.KOR")}; }

std::string Applied(std::string file, const std::vector<JournalWrite>& writes, JournalTarget target) {
    for (const JournalWrite& w : writes)
        if (w.target == target) file.replace(static_cast<std::size_t>(w.offset), w.bytes.size(), AsText(w.bytes));
    return file;
}

JournalState State() {
    const std::string j = kvtest::ReadFileBytes("KORVASH.JNL");
    const auto state = kv::DecodeJournalState({j.begin(), j.end()});
    return state ? *state : JournalState{99, 0, 0};
}

// An older version's journal: one change, emptied after it.
std::vector<std::uint8_t> SingleChangeJournal(const std::vector<JournalWrite>& writes) {
    const std::vector<std::uint8_t> entry = kv::EncodeJournalEntry(1, writes);
    std::vector<std::uint8_t> out = Bytes("KVJNL001");
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(writes.size() >> (8 * i)));
    out.insert(out.end(), entry.begin() + 20, entry.end() - 8);
    std::uint64_t h = 14695981039346656037ULL;
    for (const std::uint8_t b : out) h = (h ^ b) * 1099511628211ULL;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
    return out;
}

const struct Settler {
    const char* who;
    void (*settle)();
} kSettlers[] = {
    {"start-up", [] { kv::RemoveLeftoverFiles(); }},
    {"loading the configuration", [] { static_cast<void>(kv::ReadConfigFile()); }},
    {"a sysop's lock",
     [] {
         kvtest::TestSession t;
         ASSERT_TRUE(kv::LockForCaller(t.s, kv::kGangLockName, kv::LockMode::Exclusive));
     }},
};

// What a node that died after appending its entry leaves (the header says
// it was not applied): start-up, a read of the configuration or a sysop's
// lock on the gang file finishes it; a torn entry never reached the files.
TEST(Journal, AnUnappliedEntryIsRolledForwardAndATornOneDropped) {
    const std::vector<std::uint8_t> whole = kv::EncodeJournalFile({1, 0, 0}, {{1, kTwoFiles}});
    for (const Settler& s : kSettlers) {
        kvtest::ScopedGameDir dir;
        const Files before = WriteGame();
        kvtest::WriteFileBytes("KORVASH.JNL", AsText(whole));
        s.settle();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), Applied(before.gangs, kTwoFiles, JournalTarget::GangFile))
            << s.who;
        EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"), Applied(before.config, kTwoFiles, JournalTarget::ConfigFile))
            << s.who;
        EXPECT_EQ(State().applied, 1u) << s.who;

        kvtest::WriteFileBytes("KORVASH.JNL", AsText(whole).substr(0, whole.size() - 3));
        const Files rolled = ReadFiles();
        s.settle();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), rolled.gangs) << s.who << ": torn";
        EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"), rolled.config) << s.who << ": torn";
        EXPECT_EQ(State().applied, State().last) << s.who << ": torn";

        // An older version's whole journal, and its torn one.
        kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo")});
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        const std::vector<std::uint8_t> single = SingleChangeJournal(kTwoFiles);
        kvtest::WriteFileBytes("KORVASH.JNL", AsText(single).substr(0, single.size() - 1));
        s.settle();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before.gangs) << s.who << ": torn, older";
        kvtest::WriteFileBytes("KORVASH.JNL", AsText(single));
        s.settle();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), Applied(before.gangs, kTwoFiles, JournalTarget::GangFile))
            << s.who << ": older";
        EXPECT_EQ(State().last, 0u) << s.who << ": older";
    }
}

// An entry the header counts but a power cut left torn is no entry: the
// number it had goes to the next commit, which is then synced (and so put
// in place) like any other, not taken as covered by the settle's sync.
TEST(Journal, ATornEntrysNumberIsNotRecordedSynced) {
    const std::vector<std::uint8_t> whole = kv::EncodeJournalFile({1, 0, 0}, {{1, kTwoFiles}});
    for (const Settler& s : kSettlers) {
        kvtest::ScopedGameDir dir;
        WriteGame();
        kvtest::WriteFileBytes("KORVASH.JNL", AsText(whole).substr(0, whole.size() - 3));
        s.settle();
        ASSERT_EQ(State().last, 0u) << s.who;
        EXPECT_EQ(State().synced, 0u) << s.who;
        kvtest::TestSession t;
        PlayStoredGang(t, 0);
        t.s.currentGang.cash += 1;
        kv::SaveGang(t.s);
        EXPECT_EQ(State().last, 1u) << s.who;
        EXPECT_EQ(State().applied, 1u) << s.who;
        EXPECT_EQ(kvtest::ReadGangFile()[0].cash, t.s.currentGang.cash) << s.who;
    }
}

// A commit's writes go in place only once its entry is synced: until then
// nothing of it is in KORVASH.DAT (a power cut leaves the change absent),
// yet every reader under the gang lock sees it, laid over the file from
// the log.
TEST(Journal, AChangeIsReadFromTheLogUntilItsSyncPutsItInPlace) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    kvtest::TestSession t;
    // The journal's first change, which makes it, is synced at once.
    PlayStoredGang(t, 0);
    t.s.currentGang.cash += 1;
    kv::SaveGang(t.s);
    const Files before = ReadFiles();
    kv::GangRecord blue = kvtest::ReadGangFile()[1];
    blue.cash = 4242;
    blue.score = 77;
    const kv::GangBytes bytes = kv::EncodeGang(blue);
    kv::JournalSync sync;
    {
        const auto lock = kv::LockGangFileForChange();
        ASSERT_TRUE(lock);
        sync = kv::CommitWrites({{JournalTarget::GangFile, 2 * 423, {bytes.begin(), bytes.end()}}});
    }
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before.gangs);
    EXPECT_EQ(State().applied, 1u);

    kv::GangRecord rival;
    std::optional<kv::GangRecord> base;
    ASSERT_EQ(kv::ReadRivalGang(2, {rival, base}), kv::FileOutcome::Ok);
    EXPECT_EQ(rival.cash, 4242);
    ASSERT_EQ(kv::RewriteScoreFiles(kvtest::DefaultConfig(), "BBS", "",
                                    [] { return kv::TimeOfDay{2026, 12, 22, 12, 0, 0, 0}; })
                  .outcome,
              kv::FileOutcome::Ok);
    EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), kv::BuildScoreBulletin({kvtest::ReadGangFile()[0], blue}));
    // A save merges over what the log holds, not the file.
    t.s.currentGang = blue;
    t.s.currentGangBase = blue;
    t.s.currentGang.cash += 8;
    kv::SaveGang(t.s);
    EXPECT_EQ(kvtest::ReadGangFile()[1].cash, 4250);
    EXPECT_EQ(State().applied, 3u);

    sync.Finish();
    EXPECT_EQ(kvtest::ReadGangFile()[1].cash, 4250);
    EXPECT_EQ(State().gangDurable, 3u);
}

// A rival's read and the bulletin's take no lock: while another node holds
// the gang file's lock (here a second lock of this process's own, which
// meets the first as another node's would), both read what is committed.
TEST(Journal, ARivalsReadAndTheBulletinsNeedNoGangLock) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    kvtest::TestSession t;
    PlayStoredGang(t, 1);
    t.s.currentGang.cash += 5;
    kv::SaveGang(t.s);
    // No wait: a read that needed the lock would find it busy at once.
    struct NoLockWait {
        NoLockWait() { kv::SetLockWaitBound(std::chrono::milliseconds{0}); }
        ~NoLockWait() { kv::SetLockWaitBound(kv::kDefaultLockWait); }
    } noWait;
    const auto held = kv::LockGangFileForChange();
    ASSERT_TRUE(held);
    kv::GangRecord rival;
    std::optional<kv::GangRecord> base;
    const kv::FileOutcome read = kv::ReadRivalGang(2, {rival, base});
    const kv::FileOutcome rewrite = kv::RewriteScoreFiles(kvtest::DefaultConfig(), "BBS", "", [] {
                                        return kv::TimeOfDay{2026, 12, 22, 12, 0, 0, 0};
                                    }).outcome;
    EXPECT_EQ(read, kv::FileOutcome::Ok);
    EXPECT_EQ(rival.cash, t.s.currentGang.cash);
    EXPECT_EQ(rewrite, kv::FileOutcome::Ok);
    EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), kv::BuildScoreBulletin(kvtest::ReadGangFile()));
}

// Nodes that commit together share one sync: the first to sync covers the
// entry another appended before it, and writes both in place in order; the
// other then finds its entry durable and needs no sync of its own.
TEST(Journal, OneSyncCoversEveryEntryAppendedBeforeIt) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    kvtest::TestSession t;
    PlayStoredGang(t, 0);
    t.s.currentGang.cash += 1;
    kv::SaveGang(t.s);
    const auto commit = [](kv::GangRecord g, std::int32_t cash) {
        g.cash = cash;
        const kv::GangBytes bytes = kv::EncodeGang(g);
        const auto lock = kv::LockGangFileForChange();
        return kv::CommitWrites({{JournalTarget::GangFile, g.gangNumber * 423, {bytes.begin(), bytes.end()}}});
    };
    const auto gangs = kvtest::ReadGangFile();
    kv::JournalSync first = commit(gangs[1], 111);
    kv::JournalSync second = commit(gangs[1], 222);
    EXPECT_EQ(State().synced, 1u);
    second.Finish();
    EXPECT_EQ(State().synced, 3u);
    EXPECT_EQ(State().applied, 3u);
    EXPECT_EQ(kvtest::ReadGangFile()[1].cash, 222);
    const std::string journal = kvtest::ReadFileBytes("KORVASH.JNL");
    first.Finish();
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.JNL"), journal);
    EXPECT_EQ(kvtest::ReadGangFile()[1].cash, 222);
}

// A power cut can lose the writes in place of an entry that was applied
// but not yet synced there: start-up rolls it forward, into each file where
// it is not recorded durable. Readers meanwhile settle nothing, and writes
// recorded durable are never replayed (over a sysop's restored or edited
// file, say).
TEST(Journal, StartUpReplaysWhatMayNotBeOnDiskAndNothingElse) {
    const struct {
        std::uint64_t gangDurable, configDurable;
        bool gangReplayed, configReplayed;
    } cases[] = {{1, 1, true, true}, {2, 1, false, true}, {1, 2, true, false}, {2, 2, false, false}};
    for (const auto& c : cases) {
        kvtest::ScopedGameDir dir;
        const Files before = WriteGame();
        kvtest::WriteFileBytes("KORVASH.JNL", AsText(kv::EncodeJournalFile({2, 2, c.gangDurable, c.configDurable},
                                                                           {{1, kLater}, {2, kTwoFiles}})));
        const std::string what = "marks " + std::to_string(c.gangDurable) + " " + std::to_string(c.configDurable);
        for (const Settler& s : kSettlers) {
            if (std::string(s.who) == "start-up") continue;
            s.settle();
            EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before.gangs) << what << ", " << s.who;
            EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"), before.config) << what << ", " << s.who;
        }
        kv::RemoveLeftoverFiles();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"),
                  c.gangReplayed ? Applied(before.gangs, kTwoFiles, JournalTarget::GangFile) : before.gangs)
            << what;
        EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"),
                  c.configReplayed ? Applied(before.config, kTwoFiles, JournalTarget::ConfigFile) : before.config)
            << what;
        EXPECT_EQ(State().gangDurable, 2u) << what;
        EXPECT_EQ(State().configDurable, 2u) << what;
        EXPECT_EQ(State().applied, 2u) << what;
    }
}

// The journal an older version left, whose every entry was applied at its
// commit: start-up rolls forward what its marks don't record durable, then
// begins a log of this version's.
TEST(Journal, AnOlderVersionsLogIsRolledForwardOnce) {
    kvtest::ScopedGameDir dir;
    const Files before = WriteGame();
    const std::vector<std::uint8_t> entries = [] {
        std::vector<std::uint8_t> b = kv::EncodeJournalEntry(1, kLater);
        const std::vector<std::uint8_t> second = kv::EncodeJournalEntry(2, kTwoFiles);
        b.insert(b.end(), second.begin(), second.end());
        return b;
    }();
    // Magic, the last entry, where the log ends, the last applied, and the
    // two files' durable marks: the gang file's covers the first entry.
    std::vector<std::uint8_t> older = Bytes("KVJNL002");
    for (const std::uint64_t v :
         {std::uint64_t{2}, std::uint64_t{48 + entries.size()}, std::uint64_t{2}, std::uint64_t{1}, std::uint64_t{0}})
        for (int i = 0; i < 8; ++i) older.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    older.insert(older.end(), entries.begin(), entries.end());
    kvtest::WriteFileBytes("KORVASH.JNL", AsText(older));
    kv::RemoveLeftoverFiles();
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), Applied(before.gangs, kTwoFiles, JournalTarget::GangFile));
    EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"), Applied(before.config, kTwoFiles, JournalTarget::ConfigFile));
    EXPECT_EQ(State().last, 0u);
    const Files rolled = ReadFiles();
    kv::RemoveLeftoverFiles();
    EXPECT_EQ(ReadFiles().gangs, rolled.gangs);
}

// A purge must never copy a half-made change and then have the journal
// write its records at the old offsets of the renumbered file.
TEST(Journal, ACompactionFinishesAndEmptiesTheJournalFirst) {
    for (const JournalState& state : {JournalState{1, 0, 0, 0}, JournalState{1, 1, 0, 0}}) {
        kvtest::ScopedGameDir dir;
        WriteGame();
        kv::GangRecord blue = kvtest::ReadGangFile()[1];
        blue.cash = 4242;
        const kv::GangBytes bytes = kv::EncodeGang(blue);
        // Applied but not durable: in place already, as a commit leaves it.
        if (state.applied == 1) kvtest::WriteGangFile({kvtest::ReadGangFile()[0], blue});
        kvtest::WriteFileBytes("KORVASH.JNL",
                               AsText(kv::EncodeJournalFile(state, {{1,
                                                                     {{JournalTarget::GangFile,
                                                                       2 * 423,
                                                                       {bytes.begin(), bytes.end()}}}}})));
        kv::CompactGangFile(1);
        const auto gangs = kvtest::ReadGangFile();
        ASSERT_EQ(gangs.size(), 1u);
        EXPECT_EQ(gangs[0].cash, 4242);
        EXPECT_EQ(gangs[0].gangNumber, 1);
        EXPECT_EQ(State().gangDurable, 1u);
        EXPECT_EQ(State().configDurable, 1u);
        // Start-up replays nothing over the renumbered file.
        const std::string compacted = kvtest::ReadFileBytes("KORVASH.DAT");
        kv::RemoveLeftoverFiles();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), compacted);
    }
}

// The node that made a sync may find, once it has the lock again, that
// other nodes wrote in place its entry and later ones, and that a mark
// covers its own entry but not theirs: it marks the later ones durable only
// through a sync of the file. Here that sync can't open the file.
TEST(Journal, AMarkCoversOnlyWhatASyncOfTheFileCovered) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    kvtest::WriteFileBytes("KORVASH.JNL", AsText(kv::EncodeJournalFile({1, 1, 1, 1, 1}, {})));
    const auto write = [](kv::GangRecord g, std::int32_t cash) {
        g.cash = cash;
        const kv::GangBytes bytes = kv::EncodeGang(g);
        return JournalWrite{JournalTarget::GangFile, g.gangNumber * 423, {bytes.begin(), bytes.end()}};
    };
    const auto gangs = kvtest::ReadGangFile();
    kv::JournalSync own;
    {
        const auto lock = kv::LockGangFileForChange();
        ASSERT_TRUE(lock);
        own = kv::CommitWrites({write(gangs[1], 111)});
    }
    ASSERT_EQ(State().last, 2u);
    // Meanwhile entry 3 was applied and marked durable with the stock's
    // change, and entry 4 applied by a sysop's lock, with no sync of the
    // gang file since.
    kvtest::WriteFileBytes("KORVASH.JNL",
                           AsText(kv::EncodeJournalFile({4, 4, 3, 3, 1}, {{2, {write(gangs[1], 111)}},
                                                                          {3, {write(gangs[1], 222)}},
                                                                          {4, {write(gangs[1], 333)}}})));
    ASSERT_EQ(::unlink("KORVASH.DAT"), 0);
    ASSERT_EQ(::symlink("KORVASH.DAT", "KORVASH.DAT"), 0);
    EXPECT_THROW(own.Finish(), kv::FatalIoError);
    EXPECT_EQ(State().gangDurable, 3u);
}

// A read without the lock that took the log's entries before a purge and
// opens the renumbered file after it would lay a gang's change over the
// gang that moved into its slot: it must not hold, and the read after it
// finds each gang where it now is.
TEST(Journal, AReadWithoutTheLockThatCrossesACompactionLooksAgain) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile(
        {kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo"), kvtest::NewGang("Green Eels", "Cy")});
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kv::GangRecord blue = kvtest::ReadGangFile()[1];
    blue.cash = 4242;
    const kv::GangBytes bytes = kv::EncodeGang(blue);
    kvtest::WriteFileBytes("KORVASH.JNL",
                           AsText(kv::EncodeJournalFile({1, 0, 0, 0}, {{1,
                                                                        {{JournalTarget::GangFile,
                                                                          2 * 423,
                                                                          {bytes.begin(), bytes.end()}}}}})));
    const kv::File journal = kv::File::Open(kv::kJournalFileName, kv::File::Mode::ReadOnly);
    const auto view = kv::BeginUnlockedRead(journal);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->gangWrites.size(), 1u);
    kv::CompactGangFile(1);
    auto f = kv::GangFile::TryOpenUnlocked(view->gangWrites);
    ASSERT_TRUE(f);
    kv::GangRecord atTwo;
    ASSERT_TRUE(f->Read(2, atTwo));
    f->Close();
    EXPECT_FALSE(kv::UnlockedReadHeld(journal, *view)) << "slot 2 read as " << atTwo.gangName;

    kv::GangRecord rival;
    std::optional<kv::GangRecord> base;
    ASSERT_EQ(kv::ReadRivalGang(2, {rival, base}), kv::FileOutcome::Ok);
    EXPECT_EQ(rival.gangName, "Green Eels");
    ASSERT_EQ(kv::ReadRivalGang(1, {rival, base}), kv::FileOutcome::Ok);
    EXPECT_EQ(rival.gangName, "Blue Cats");
    EXPECT_EQ(rival.cash, 4242);
}

// A transfer's two records, and a save with the food stock's change: each
// is one entry, applied and recorded durable once the step is done.
TEST(Journal, ChangesOfSeveralRecordsAreOneEntryEach) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    kvtest::TestSession t;
    kv::LoadConfig(t.s);
    PlayStoredGang(t, 0);
    ASSERT_TRUE(kv::ReadRival(t.s, 2));
    t.s.currentGang.cash -= 100;
    t.s.rivalGang.cash += 100;
    ASSERT_TRUE(kv::WriteRivalAndGang(t.s));
    auto gangs = kvtest::ReadGangFile();
    EXPECT_EQ(gangs[0].cash, 100);
    EXPECT_EQ(gangs[1].cash, 300);
    std::string j = kvtest::ReadFileBytes("KORVASH.JNL");
    auto entries = kv::DecodeJournalEntries({j.begin(), j.end()});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].writes.size(), 2u);
    EXPECT_EQ(State().applied, 1u);
    EXPECT_EQ(State().gangDurable, 1u);

    t.s.currentGang.food += 50;
    t.s.config.foodAvailable -= 50;
    kv::SaveGang(t.s);
    gangs = kvtest::ReadGangFile();
    EXPECT_EQ(gangs[0].food, 150);
    EXPECT_EQ(kvtest::ReadConfigFile().foodAvailable, kvtest::DefaultConfig().foodAvailable - 50);
    j = kvtest::ReadFileBytes("KORVASH.JNL");
    entries = kv::DecodeJournalEntries({j.begin(), j.end()});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].writes.size(), 2u);
    EXPECT_EQ(entries[1].writes[1].target, JournalTarget::ConfigFile);
    EXPECT_EQ(State().gangDurable, 2u);
    EXPECT_EQ(State().configDurable, 2u);
}

// Saves go on appending to the log; it is cut back once it has grown past
// its bound, and the entries it still holds are the latest.
TEST(Journal, TheLogIsCutBackAsItGrows) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    kvtest::TestSession t;
    PlayStoredGang(t, 0);
    std::size_t longest = 0;
    for (int i = 0; i < 700; ++i) {
        t.s.currentGang.cash += 1;
        kv::SaveGang(t.s);
        longest = std::max(longest, kvtest::ReadFileBytes("KORVASH.JNL").size());
    }
    EXPECT_LT(longest, 256u * 1024 + 1024);
    EXPECT_EQ(State().last, 700u);
    EXPECT_EQ(State().gangDurable, 700u);
    const std::string j = kvtest::ReadFileBytes("KORVASH.JNL");
    const auto entries = kv::DecodeJournalEntries({j.begin(), j.end()});
    ASSERT_FALSE(entries.empty());
    ASSERT_LT(entries.size(), 700u);
    EXPECT_EQ(entries.back().number, 700u);
    EXPECT_EQ(kvtest::ReadGangFile()[0].cash, t.s.currentGang.cash);
}

// Only a change this run made to the food stock goes with a gang's save; a
// run that never loaded the configuration leaves CONFIG.KOR alone.
TEST(Journal, AGangSaveCarriesOnlyTheStocksOwnChange) {
    kvtest::ScopedGameDir dir;
    const Files before = WriteGame();
    kvtest::TestSession t;
    PlayStoredGang(t, 0);
    t.s.currentGang.cash += 1;
    kv::SaveGang(t.s);
    EXPECT_EQ(kvtest::ReadGangFile()[0].cash, t.s.currentGang.cash);
    EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"), before.config);
}

}  // namespace
