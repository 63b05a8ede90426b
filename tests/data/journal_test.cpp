#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/data/config_file.h"
#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/session/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kv::JournalTarget;
using kv::JournalWrite;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

const std::vector<JournalWrite> kTwoFiles = {
    {JournalTarget::GangFile, 423, Bytes("first gang")},
    {JournalTarget::GangFile, 846 + 5, Bytes("second")},
    {JournalTarget::ConfigFile, 338 + 330, Bytes("\x01\x02\x03\x04")},
};

bool SameWrites(const std::vector<JournalWrite>& a, const std::vector<JournalWrite>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].target != b[i].target || a[i].offset != b[i].offset || a[i].bytes != b[i].bytes) return false;
    return true;
}

// Every prefix of a journal is what a kill or a power cut during its write
// can leave; none of them may pass for a change, and no flipped byte either.
TEST(Journal, OnlyAWholeJournalDecodes) {
    const std::vector<std::uint8_t> whole = kv::EncodeJournal(kTwoFiles);
    const auto decoded = kv::DecodeJournal(whole);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(SameWrites(*decoded, kTwoFiles));
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const std::vector<std::uint8_t> torn(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(kv::DecodeJournal(torn)) << n << " bytes";
        std::vector<std::uint8_t> zeros = whole;
        std::fill(zeros.begin() + static_cast<std::ptrdiff_t>(n), zeros.end(), 0);
        EXPECT_FALSE(kv::DecodeJournal(zeros)) << "zeros from byte " << n;
        std::vector<std::uint8_t> flipped = whole;
        flipped[n] ^= 0x20;
        EXPECT_FALSE(kv::DecodeJournal(flipped)) << "byte " << n << " changed";
    }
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

std::string AsText(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

std::string Applied(std::string file, const std::vector<JournalWrite>& writes, JournalTarget target) {
    for (const JournalWrite& w : writes)
        if (w.target == target) file.replace(static_cast<std::size_t>(w.offset), w.bytes.size(), AsText(w.bytes));
    return file;
}

// What a node that died after syncing its journal leaves: start-up, a
// read of the configuration or any lock on the gang file finishes it.
TEST(Journal, AWholeJournalIsRolledForwardAndATornOneDropped) {
    const std::vector<std::uint8_t> whole = kv::EncodeJournal(kTwoFiles);
    const struct {
        const char* who;
        void (*settle)();
    } settlers[] = {
        {"start-up", [] { kv::RemoveLeftoverFiles(); }},
        {"loading the configuration", [] { kv::ReadConfigFile(); }},
        {"a rival's read",
         [] {
             kv::GangRecord ours;
             std::optional<kv::GangRecord> base;
             kv::ReadRivalGang(1, {ours, base});
         }},
        {"a sysop's lock",
         [] {
             kvtest::TestSession t;
             ASSERT_TRUE(kv::LockForCaller(t.s, kv::kGangLockName, kv::LockMode::Exclusive));
         }},
    };
    for (const auto& s : settlers) {
        kvtest::ScopedGameDir dir;
        const Files before = WriteGame();
        kvtest::WriteFileBytes("KORVASH.JNL", AsText(whole));
        s.settle();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), Applied(before.gangs, kTwoFiles, JournalTarget::GangFile))
            << s.who;
        EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"), Applied(before.config, kTwoFiles, JournalTarget::ConfigFile))
            << s.who;
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.JNL"), "") << s.who;

        kvtest::WriteFileBytes("KORVASH.JNL", AsText(whole).substr(0, whole.size() - 3));
        const Files rolled{kvtest::ReadFileBytes("KORVASH.DAT"), kvtest::ReadFileBytes("CONFIG.KOR")};
        s.settle();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), rolled.gangs) << s.who << ": torn";
        EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"), rolled.config) << s.who << ": torn";
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.JNL"), "") << s.who << ": torn";
    }
}

// A purge must never copy a half-made change and then have the journal
// write its records at the old offsets of the renumbered file.
TEST(Journal, ACompactionFinishesTheJournalFirst) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    kv::GangRecord blue = kvtest::ReadGangFile()[1];
    blue.cash = 4242;
    const kv::GangBytes bytes = kv::EncodeGang(blue);
    kvtest::WriteFileBytes("KORVASH.JNL", AsText(kv::EncodeJournal(
                                              {{JournalTarget::GangFile, 2 * 423, {bytes.begin(), bytes.end()}}})));
    kv::CompactGangFile(1);
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 1u);
    EXPECT_EQ(gangs[0].cash, 4242);
    EXPECT_EQ(gangs[0].gangNumber, 1);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.JNL"), "");
}

// A transfer's two records, and a save with the food stock's change: each
// reaches the files through one journal, which is empty afterwards.
TEST(Journal, ChangesOfSeveralRecordsGoThroughItAndLeaveItEmpty) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    kvtest::TestSession t;
    kv::LoadConfig(t.s);
    t.s.currentGang = kvtest::ReadGangFile()[0];
    t.s.currentGangBase = t.s.currentGang;
    ASSERT_TRUE(kv::ReadRival(t.s, 2));
    t.s.currentGang.cash -= 100;
    t.s.rivalGang.cash += 100;
    ASSERT_TRUE(kv::WriteRivalAndGang(t.s));
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.JNL"), "");
    auto gangs = kvtest::ReadGangFile();
    EXPECT_EQ(gangs[0].cash, 100);
    EXPECT_EQ(gangs[1].cash, 300);

    t.s.currentGang.food += 50;
    t.s.config.foodAvailable -= 50;
    kv::SaveGang(t.s);
    gangs = kvtest::ReadGangFile();
    EXPECT_EQ(gangs[0].food, 150);
    EXPECT_EQ(kvtest::ReadConfigFile().foodAvailable, kvtest::DefaultConfig().foodAvailable - 50);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.JNL"), "");
}

// Only a change this run made to the food stock goes with a gang's save; a
// run that never loaded the configuration leaves CONFIG.KOR alone.
TEST(Journal, AGangSaveCarriesOnlyTheStocksOwnChange) {
    kvtest::ScopedGameDir dir;
    const Files before = WriteGame();
    kvtest::TestSession t;
    t.s.currentGang = kvtest::ReadGangFile()[0];
    t.s.currentGangBase = t.s.currentGang;
    t.s.currentGang.cash += 1;
    kv::SaveGang(t.s);
    EXPECT_EQ(kvtest::ReadGangFile()[0].cash, t.s.currentGang.cash);
    EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR"), before.config);
}

}  // namespace
