/*
 * Drives a file of 4-byte records from a state with a torn end and checks that reads, appends and
 * scans go by whole records alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/data/record_file.h"
#include "tests/support/game_dir.h"

namespace {

using Records = kv::RecordFile<kv::RawRecordCodec<4>>;
using Record = Records::Record;

Records Open() { return Records(kv::File::Open("R.DAT", kv::File::Mode::CreateReadWrite)); }

// Three whole records "aaaa" "bbbb" "cccc" and two bytes of a torn fourth.
void WriteTornFile() { kvtest::WriteFileBytes("R.DAT", "aaaabbbbccccdd"); }

std::string Text(const Record& r) { return std::string(r.begin(), r.end()); }

TEST(RecordFile, ReadsWholeRecordsAndTakesATornTailAsAbsent) {
    kvtest::ScopedGameDir dir;
    WriteTornFile();
    Records f = Open();
    // 14 bytes hold three records of 4; the two bytes left over do not count.
    EXPECT_EQ(f.Count(), 3);
    Record r{};
    ASSERT_TRUE(f.Read(2, r));
    EXPECT_EQ(Text(r), "cccc");
    // Index 3 is where the torn bytes lie.
    EXPECT_FALSE(f.Read(3, r));
    EXPECT_FALSE(f.Read(4, r));
    std::vector<std::string> all;
    for (const Record& x : f.ReadAll(1)) all.push_back(Text(x));
    EXPECT_EQ(all, (std::vector<std::string>{"bbbb", "cccc"}));
}

TEST(RecordFile, AppendsOverATornTailAndScansInOrder) {
    kvtest::ScopedGameDir dir;
    WriteTornFile();
    Records f = Open();
    // Lands at offset 12, over "dd", so the file ends at 16 bytes.
    f.Append(Record{'e', 'e', 'e', 'e'});
    f.Close();
    EXPECT_EQ(kvtest::ReadFileBytes("R.DAT"), "aaaabbbbcccceeee");

    Records g = Open();
    std::vector<std::int64_t> seen;
    // Scan returns the index at which the callback said false, so "eeee" is not visited; -1 means
    // it ran to the end.
    const std::int64_t stopped = g.Scan(1, [&](std::int64_t i, const Record& r) {
        seen.push_back(i);
        return Text(r) != "cccc";
    });
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(g.Scan(0, [](std::int64_t, const Record&) { return true; }), -1);
}

}  // namespace
