// The journal's rules at the data layer: what emptying the log, a lagging
// mark, an entry that does not fit its file and the game directory's
// permissions do to a start-up and a save.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "door/base/settings.h"
#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/formats/game_files.h"
#include "door/platform/locks.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"

namespace {

using kv::GangRecord;
using kv::JournalTarget;

// The byte of KORVASH.JNL whose lock guards the durable marks.
constexpr std::int64_t kDurableMarkByte = std::int64_t{1} << 40;
// The byte whose lock guards the last entry synced in the journal.
constexpr std::int64_t kSyncByte = kDurableMarkByte + 1;

struct NoLockWait {
    NoLockWait() { kv::SetLockWaitBound(std::chrono::milliseconds{0}); }
    ~NoLockWait() { kv::SetLockWaitBound(kv::kDefaultLockWait); }
    NoLockWait(const NoLockWait&) = delete;
    NoLockWait& operator=(const NoLockWait&) = delete;
};

kv::JournalState State() {
    const std::string j = kvtest::ReadFileBytes("KORVASH.JNL");
    const auto state = kv::DecodeJournalState({j.begin(), j.end()});
    EXPECT_TRUE(state) << "KORVASH.JNL is no journal";
    return state ? *state : kv::JournalState{};
}

// A save through the journal of the stored gang at `index`, its cash
// raised by `more`.
void GiveCash(std::size_t index, std::int32_t more) {
    GangRecord ours = kvtest::ReadGangFile()[index];
    std::optional<GangRecord> base = ours;
    ours.cash += more;
    ASSERT_EQ(kv::SaveOwnGang({ours, base}, false), kv::FileOutcome::Ok);
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const GangRecord& g : kvtest::ReadGangFile()) names.push_back(g.gangName);
    return names;
}

// A start-up while another node is stalled holding the durable marks'
// lock reads no marks; the log emptied for a purge or the reset must still
// never put its old entries over the file as it is now.
TEST(JournalGeneration, AStartUpWithTheMarksBusyReplaysNothingFromBeforeAPurgeOrReset) {
    const struct {
        const char* what;
        void (*bypass)();
        std::vector<std::string> kept;
    } cases[] = {
        {"purge of gang 2", [] { kv::CompactGangFile(2); }, {"Red Dogs", "Green Rats"}},
        {"reset",
         [] {
             const auto lock = kv::LockGangFileExclusive();
             ASSERT_TRUE(lock);
             kv::EmptyJournal(*lock);
             kv::EmptyGangFile();
         },
         {}},
    };
    for (const auto& c : cases) {
        kvtest::ScopedGameDir dir;
        kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo"),
                               kvtest::NewGang("Green Rats", "Cy")});
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        GiveCash(1, 10);
        GiveCash(2, 20);
        GiveCash(0, 30);
        c.bypass();
        ASSERT_EQ(Names(), c.kept) << c.what;
        const std::string after = kvtest::ReadFileBytes("KORVASH.DAT");
        const std::uint64_t last = State().last;
        {
            const auto stalled =
                kv::FileLock::AcquireByte(kv::kJournalFileName, kv::LockMode::Exclusive, kDurableMarkByte);
            ASSERT_TRUE(stalled);
            const NoLockWait noWait;
            kv::RemoveLeftoverFiles();
        }
        EXPECT_EQ(Names(), c.kept) << c.what;
        EXPECT_TRUE(kvtest::ReadFileBytes("KORVASH.DAT") == after) << c.what;
        EXPECT_GE(State().last, last) << c.what << ": the entry numbers went back";
        kv::RemoveLeftoverFiles();
        EXPECT_TRUE(kvtest::ReadFileBytes("KORVASH.DAT") == after) << c.what << ": the marks free again";
    }
}

// A commit waits for the journal's sync byte on the byte itself. Another
// node holding it shared (a watcher of someone's sync, say, and with a
// crowd there is always one) must neither keep the commit from syncing
// nor set it spinning: the commit ends when the byte frees, or once the
// lock-wait bound is past with a sync of its own, its change saved either
// way and next to no processor time spent on the wait.
TEST(JournalSyncWait, ASharedHoldOfTheSyncByteNeitherStallsNorSpinsACommit) {
    using std::chrono::milliseconds;
    const struct {
        const char* what;
        milliseconds bound;
        std::optional<milliseconds> releasedAfter;
    } cases[] = {
        {"held past the wait", milliseconds{300}, std::nullopt},
        {"let go while it waits", kv::kDefaultLockWait, milliseconds{600}},
    };
    for (const auto& c : cases) {
        kvtest::ScopedGameDir dir;
        kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo")});
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        GiveCash(1, 10);  // the journal exists from here on
        const GangRecord before = kvtest::ReadGangFile()[1];
        auto watcher = kv::FileLock::AcquireByte(kv::kJournalFileName, kv::LockMode::Shared, kSyncByte);
        ASSERT_TRUE(watcher) << c.what;
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            watcher.reset();  // the copy of the parent's descriptor: the lock stays the parent's
            int code = 1;
            try {
                kv::SetLockWaitBound(c.bound);
                GangRecord ours = before;
                std::optional<GangRecord> base = before;
                ours.cash += 7;
                if (kv::SaveOwnGang({ours, base}, false) == kv::FileOutcome::Ok) code = 0;
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        int status = 0;
        rusage usage{};
        bool ended = false;
        const auto giveUp = start + milliseconds{10000};
        while (!ended && std::chrono::steady_clock::now() < giveUp) {
            if (c.releasedAfter && watcher && std::chrono::steady_clock::now() >= start + *c.releasedAfter)
                watcher.reset();
            const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
            ASSERT_NE(got, -1);
            ended = got == pid;
            if (!ended) std::this_thread::sleep_for(milliseconds{10});
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        watcher.reset();
        ASSERT_TRUE(ended) << c.what << ": the commit never ended";
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": the save failed";
        EXPECT_GE(took, c.releasedAfter.value_or(c.bound)) << c.what << ": the commit did not wait";
        EXPECT_LT(took, c.releasedAfter.value_or(c.bound) + milliseconds{3000}) << c.what;
        const auto cpu = milliseconds{usage.ru_utime.tv_sec * 1000 + usage.ru_utime.tv_usec / 1000 +
                                      usage.ru_stime.tv_sec * 1000 + usage.ru_stime.tv_usec / 1000};
        EXPECT_LT(cpu, c.releasedAfter.value_or(c.bound) / 2) << c.what << ": the wait spun";
        EXPECT_EQ(kvtest::ReadGangFile()[1].cash, before.cash + 7) << c.what;
        const kv::JournalState after = State();
        if (c.releasedAfter) {
            EXPECT_GE(after.synced, after.last) << c.what << ": the commit made no sync";
        }
    }
}

// An entry is applied only where every write lies within its file as it
// is: one past the end (a slot the file never had, a place a terabyte on)
// is refused whole by every roll-forward, and the file never grows.
TEST(JournalFit, AnEntryPastTheEndOfItsFileIsRefusedAndTheFileNeverGrows) {
    const struct {
        const char* what;
        std::int64_t offset;
        bool fits;
    } cases[] = {
        {"the last slot", 2 * 423, true},
        {"slot 40 of a 2-gang file", 40 * 423, false},
        {"one byte past the end", 2 * 423 + 1, false},
        {"a terabyte on", std::int64_t{1} << 40, false},
    };
    const struct {
        const char* who;
        void (*settle)();
    } settlers[] = {
        {"start-up", [] { kv::RemoveLeftoverFiles(); }},
        {"a settle under the lock", [] { ASSERT_TRUE(kv::LockGangFileExclusive()); }},
    };
    for (const auto& c : cases) {
        for (const auto& s : settlers) {
            kvtest::ScopedGameDir dir;
            kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo")});
            kvtest::WriteConfigFile(kvtest::DefaultConfig());
            const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
            GangRecord blue = kvtest::ReadGangFile()[1];
            blue.cash = 4242;
            const kv::GangBytes bytes = kv::EncodeGang(blue);
            // A second, fitting entry after it: refused with the log's end.
            kvtest::WriteFileBytes("KORVASH.JNL", [&] {
                const auto file =
                    kv::EncodeJournalFile({2, 0, 0, 0},
                                          {{1, {{JournalTarget::GangFile, c.offset, {bytes.begin(), bytes.end()}}}},
                                           {2, {{JournalTarget::GangFile, 423 + 10, {'x'}}}}});
                return std::string(file.begin(), file.end());
            }());
            const std::string what = std::string(c.what) + ", " + s.who;
            s.settle();
            const std::string now = kvtest::ReadFileBytes("KORVASH.DAT");
            ASSERT_EQ(now.size(), before.size()) << what;
            if (c.fits) {
                EXPECT_EQ(kvtest::ReadGangFile()[1].cash, 4242) << what;
                EXPECT_EQ(now[423 + 10], 'x') << what;
            } else {
                EXPECT_TRUE(now == before) << what;
            }
            EXPECT_EQ(State().applied, State().last) << what;
            // A save after it is a save like any other.
            GiveCash(0, 5);
            EXPECT_EQ(kvtest::ReadGangFile()[0].cash, kvtest::NewGang("Red Dogs", "Ace").cash + 5) << what;
        }
    }
}

unsigned ModeOf(const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat(name, &st), 0) << name;
    return st.st_mode & 07777;
}

// The journal, which every save writes, follows the gang file's owner,
// group and permissions, writable by each of them that may read it: a
// read-only CONFIG.KOR says nothing about it, and a journal left
// read-only is made writable again.
TEST(JournalMode, TheJournalIsWritableWhateverCONFIGKORsPermissions) {
    const struct {
        unsigned gangFile;
        unsigned journal;
    } cases[] = {{0644, 0664}, {0640, 0660}, {0660, 0660}, {0600, 0600}};
    for (const auto& c : cases) {
        kvtest::ScopedGameDir dir;
        kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo")});
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        ASSERT_EQ(::chmod("CONFIG.KOR", 0444), 0);
        ASSERT_EQ(::chmod("KORVASH.DAT", c.gangFile), 0);
        GiveCash(0, 1);
        EXPECT_EQ(ModeOf("KORVASH.JNL"), c.journal) << std::oct << c.gangFile;
        ASSERT_EQ(::chmod("KORVASH.JNL", 0444), 0);
        GiveCash(0, 1);
        EXPECT_EQ(ModeOf("KORVASH.JNL") & 0200, 0200u) << std::oct << c.gangFile << ": left read-only";
        EXPECT_EQ(kvtest::ReadGangFile()[0].cash, kvtest::NewGang("Red Dogs", "Ace").cash + 2);
    }
}

}  // namespace

namespace {

[[maybe_unused]] void PutNumber(std::string& file, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The header's counters out of order, each written as a whole number (its
// complement beside it where it has one): the check where the header is
// decoded stops the process there, before anything acts on them.
TEST(JournalChecksDeathTest, ABrokenCounterOrderStopsAtTheCheck) {
#ifndef KORVASH_CHECKS
    GTEST_SKIP() << "built without KORVASH_CHECKS";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        std::size_t at;
        std::uint64_t value;
        bool complement;
        const char* check;
    } cases[] = {
        {"applied past last", 32, 5, true, "applied <= applying <= last"},
        {"applying past last", 56, 9, true, "applied <= applying <= last"},
        {"the tail before the applied entry's end", 24, 100, false, "applied entry's end <= tail"},
    };
    for (const auto& c : cases) {
        kvtest::ScopedGameDir dir;
        kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo")});
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        const auto good = kv::EncodeJournalFile({2, 2, 2, 2, 2}, {{1, {{JournalTarget::GangFile, 423, {'a'}}}},
                                                                  {2, {{JournalTarget::GangFile, 846, {'b'}}}}});
        std::string broken(good.begin(), good.end());
        PutNumber(broken, c.at, c.value);
        if (c.complement) PutNumber(broken, c.at + 8, ~c.value);
        kvtest::WriteFileBytes("KORVASH.JNL", broken);
        EXPECT_DEATH(kv::RemoveLeftoverFiles(), c.check) << c.what;
        EXPECT_DEATH(static_cast<void>(kv::DecodeJournalState({broken.begin(), broken.end()})), c.check) << c.what;
    }
#endif
}

}  // namespace

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The previous version's journal: its header (magic, last, where the log
// ends, applied, where the entry after it begins, the two durable marks,
// synced), then its entries.
std::string OneLogJournal(std::uint64_t last, const std::vector<kv::JournalEntry>& entries, std::size_t inTail,
                          std::uint64_t gangDurable, std::uint64_t configDurable) {
    std::string log;
    std::size_t tail = 88;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto e = kv::EncodeJournalEntry(entries[i].number, entries[i].writes);
        log.append(e.begin(), e.end());
        if (i < inTail) tail += e.size();
    }
    std::string out = "KVJNL003";
    for (const std::uint64_t v :
         {last, ~last, std::uint64_t{tail}, last, ~last, std::uint64_t{tail}, gangDurable, configDurable, last, ~last})
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out + log;
}

// The previous version's log is rolled forward once on its first open:
// what its marks don't cover, within its tail only (an entry past it was
// left from before the log was cut back), then a log of this version's.
TEST(JournalFormat, ThePreviousVersionsLogIsRolledForwardWithinItsTail) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ace"), kvtest::NewGang("Blue Cats", "Bo")});
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    std::string gangs = kvtest::ReadFileBytes("KORVASH.DAT");
    std::string config = kvtest::ReadFileBytes("CONFIG.KOR");
    const std::vector<kv::JournalEntry> entries = {
        {4, {{JournalTarget::GangFile, 423, Bytes("durable")}}},
        {5,
         {{
              JournalTarget::GangFile,
              846,
              Bytes("fifth"),
          },
          {JournalTarget::ConfigFile, 600, Bytes("5")}}},
        {6, {{JournalTarget::GangFile, 423, Bytes("stale")}}},
    };
    kvtest::WriteFileBytes("KORVASH.JNL", OneLogJournal(5, entries, 2, 4, 4));
    kv::RemoveLeftoverFiles();
    gangs.replace(846, 5, "fifth");
    config.replace(600, 1, "5");
    EXPECT_TRUE(kvtest::ReadFileBytes("KORVASH.DAT") == gangs);
    EXPECT_TRUE(kvtest::ReadFileBytes("CONFIG.KOR") == config);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.JNL").substr(0, 8), "KVJNL004");
    EXPECT_EQ(State().last, 0u);
    // A save goes on as in any new journal.
    GiveCash(0, 3);
    EXPECT_EQ(kvtest::ReadGangFile()[0].cash, kvtest::NewGang("Red Dogs", "Ace").cash + 3);
}

}  // namespace
