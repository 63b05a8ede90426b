/*
 * Checks how CONFIG.KOR is loaded, opened for editing and saved. The file is two records of 338
 * bytes, and only the second, record 1, holds the settings. Each test lays out the file in its own
 * directory, runs the call on a session with fake channels, then looks at the session, the screens
 * or the bytes on disk. A file that is too short is a fatal error on loading, while a save answers
 * a missing or short one with a message and exit code 1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "door/base/errors.h"
#include "door/data/config_file.h"
#include "door/play/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

TEST(LoadConfig, ReadsRecordOne) {
    kvtest::ScopedGameDir dir;
    kv::ConfigRecord c = kvtest::DefaultConfig();
    c.foodAvailable = 123456;
    kvtest::WriteConfigFile(c);
    // Record 0 holds junk that must not be read.
    std::string bytes = kvtest::ReadFileBytes("CONFIG.KOR");
    // Stops just short of offset 338, where record 1 begins, so the settings stay as written.
    for (std::size_t i = 0; i < 338; ++i) bytes[i] = '\x7f';
    kvtest::WriteFileBytes("CONFIG.KOR", bytes);

    kvtest::TestSession t;
    kv::LoadConfig(t.s);
    EXPECT_EQ(t.s.config, c);
}

TEST(LoadConfig, MissingFileTellsTheLocalScreenOnly) {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    try {
        kv::LoadConfig(t.s);
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "no exit";
    } catch (const kv::EndOfRun& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(t.io.consoleOut, "The Configuration File Is Missing!\r\n");
    EXPECT_TRUE(t.io.remoteOut.empty());
}

TEST(LoadConfig, ShortFileIsFatal) {
    // From none of record 1, through 162 bytes of it, to all but its last byte. A partly read
    // record must not pass for a whole one.
    for (std::size_t size : {std::size_t{338}, std::size_t{500}, std::size_t{675}}) {
        kvtest::ScopedGameDir dir;
        kvtest::WriteFileBytes("CONFIG.KOR", std::string(size, '\0'));
        kvtest::TestSession t;
        try {
            kv::LoadConfig(t.s);
            FAIL() << "size " << size << " was accepted";
        } catch (const kv::FatalIoError& e) {
            EXPECT_EQ(e.code, kv::kErrReadPastEnd) << size;
        }
        EXPECT_TRUE(t.io.remoteOut.empty());
    }
}

// The editor gets an empty optional for a missing or short file, where LoadConfig would end the
// run.
TEST(ConfigEditorFile, OpensOnlyAFileThatHoldsRecordOne) {
    kvtest::ScopedGameDir dir;
    EXPECT_FALSE(kv::OpenConfigForEditing().has_value());
    for (std::size_t size : {std::size_t{0}, kv::kConfigRecordSize, kv::kConfigFileSize - 1}) {
        kvtest::WriteFileBytes("CONFIG.KOR", std::string(size, '\0'));
        EXPECT_FALSE(kv::OpenConfigForEditing().has_value()) << size;
    }
    kv::ConfigRecord c = kvtest::DefaultConfig();
    c.turnsPerDay = 17;
    kvtest::WriteConfigFile(c);
    std::optional<kv::File> f = kv::OpenConfigForEditing();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(kv::ReadConfigRecord(*f), c);

    // Cut short while the editor has it open.
    kvtest::WriteFileBytes("CONFIG.KOR", std::string(kv::kConfigRecordSize, '\0'));
    // The size was checked at opening, but the file has since shrunk to record 0 under the open
    // handle. Each read has to notice for itself that record 1 is gone.
    try {
        (void)kv::ReadConfigRecord(*f);
        FAIL() << "a cut file was read";
    } catch (const kv::FatalIoError& e) {
        EXPECT_EQ(e.code, kv::kErrReadPastEnd);
    }
}

TEST(SaveConfig, WritesRecordOneAndLeavesRecordZero) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    std::string bytes = kvtest::ReadFileBytes("CONFIG.KOR");
    // A recognisable filling for record 0, so that a save which rewrites the whole file or misses
    // the offset shows up below.
    for (std::size_t i = 0; i < 338; ++i) bytes[i] = 'r';
    kvtest::WriteFileBytes("CONFIG.KOR", bytes);

    kvtest::TestSession t;
    kv::LoadConfig(t.s);
    t.s.config.foodAvailable = 299990;
    kv::SaveConfig(t.s);

    const std::string after = kvtest::ReadFileBytes("CONFIG.KOR");
    ASSERT_EQ(after.size(), 676u);
    EXPECT_EQ(after.substr(0, 338), std::string(338, 'r'));
    EXPECT_EQ(kvtest::ReadConfigFile().foodAvailable, 299990);

    // A second session stands for the next run: the whole record must come back equal, not just
    // the changed stock.
    kvtest::TestSession next;
    kv::LoadConfig(next.s);
    EXPECT_EQ(next.s.config, t.s.config);
}

// This run's change to the stock goes over what other nodes stored
// meanwhile; a sum stops at the int32 top, a purchase wraps as in memory.
TEST(SaveConfig, FoodStockMergeStopsAtTheInt32Top) {
    // The stock to be stored is stored + (ours - base). In the third row this run bought 10
    // (299990 - 300000) while the file rose to 300100, which gives 300090.
    struct Case {
        // In the fourth row the change alone, INT32_MAX + 5, no longer fits an int32, so it needs
        // a wider type before the sum is capped. In the last the change is -5 from INT32_MIN,
        // which wraps round to INT32_MAX - 4.
        std::int32_t base, ours, stored, expected;
    } const cases[] = {
        {300000, INT32_MAX, 301000, INT32_MAX},         // sold all here, 1000 sold elsewhere
        {300000, INT32_MAX, 299000, INT32_MAX - 1000},  // 1000 bought elsewhere
        {300000, 299990, 300100, 300090},
        {-5, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN + 10, INT32_MIN + 5, INT32_MIN, INT32_MAX - 4},
    };
    for (const Case& c : cases) {
        kvtest::ScopedGameDir dir;
        kv::ConfigRecord config = kvtest::DefaultConfig();
        config.foodAvailable = c.stored;
        kvtest::WriteConfigFile(config);
        kvtest::TestSession t;
        t.s.config = kvtest::DefaultConfig();
        t.s.config.foodAvailable = c.base;
        // The base is copied before the stock is changed, since the difference between the two is
        // what the save takes as this run's change.
        t.s.configBase = t.s.config;
        t.s.config.foodAvailable = c.ours;
        kv::SaveConfig(t.s);
        EXPECT_EQ(kvtest::ReadConfigFile().foodAvailable, c.expected) << c.base << " " << c.ours << " " << c.stored;
        // The session takes over the merged stock as well; otherwise it would go on with a number
        // the file does not hold.
        EXPECT_EQ(t.s.config.foodAvailable, c.expected);
    }
}

TEST(SaveConfig, MissingOrTruncatedFileGivesTheMessageAndExitCodeOne) {
    for (bool present : {false, true}) {
        kvtest::ScopedGameDir dir;
        if (present) kvtest::WriteFileBytes("CONFIG.KOR", std::string(100, '\0'));
        kvtest::TestSession t(false, false);
        // The Enter that ends the pause after the message.
        t.io.remoteIn = "\r";
        t.s.config = kvtest::DefaultConfig();
        try {
            kv::SaveConfig(t.s);
            FAIL() << "no exit";
        } catch (const kv::EndOfRun& e) {
            EXPECT_EQ(e.code, 1);
        }
        EXPECT_NE(t.io.remoteOut.find(
                      " \r\nConfiguration File Corrupt Or Missing.\r\nInform SysOp PRONTO!\r\n \r\nPress <"),
                  std::string::npos)
            << present;
        EXPECT_EQ(t.io.remotePos, 1u) << "the pause waits for Enter";
        if (present) {
            // A failed save must not fill up the short file, which would make it look like a
            // complete configuration.
            EXPECT_EQ(kvtest::ReadFileBytes("CONFIG.KOR").size(), 100u);
        }
    }
}

}  // namespace
