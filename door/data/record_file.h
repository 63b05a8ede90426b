#pragma once
// A file of fixed-size records with no header, record i at byte i x size.
// A codec turns a record into its bytes and back, field by field:
//   struct Codec {
//       using Record = ...;
//       static constexpr std::size_t kSize = ...;
//       static std::array<std::uint8_t, kSize> Encode(const Record&);
//       static Record Decode(std::span<const std::uint8_t, kSize>);
//   };
// Failures are fatal, as for File. A last record cut short (an append that
// an older version left half done on a full disk) is no record: it is not
// counted, read or visited, and the next append writes over it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "door/platform/files.h"

namespace kv {

// The bytes of a record as they are, for copies that must keep every byte
// (those after a string's text included).
template <std::size_t Size>
struct RawRecordCodec {
    using Record = std::array<std::uint8_t, Size>;
    static constexpr std::size_t kSize = Size;
    static Record Encode(const Record& r) { return r; }
    static Record Decode(std::span<const std::uint8_t, Size> b) {
        Record r;
        std::copy(b.begin(), b.end(), r.begin());
        return r;
    }
};

template <typename Codec>
class RecordFile {
public:
    using Record = typename Codec::Record;
    static constexpr std::int64_t kSize = static_cast<std::int64_t>(Codec::kSize);

    explicit RecordFile(File f) : file_(std::move(f)) {}

    // Whole records; a torn tail is not one.
    std::int64_t Count() const { return file_.Size() / kSize; }

    // Record `index`; false when it is not whole in the file.
    [[nodiscard]] bool Read(std::int64_t index, Record& out) const {
        if (index < 0 || index >= Count()) return false;
        std::array<std::uint8_t, Codec::kSize> bytes{};
        if (!file_.ReadAt(index * kSize, bytes)) return false;
        out = Codec::Decode(bytes);
        return true;
    }

    void Write(std::int64_t index, const Record& r) {
        const auto bytes = Codec::Encode(r);
        file_.WriteAt(index * kSize, bytes);
    }

    // After the last whole record, over any torn tail.
    void Append(const Record& r) { WriteAtEnd(Count(), r); }

    // Writes record `index` at or past the last whole one. A write that fails
    // or is cut short (a full disk) cuts the file back to its last whole
    // record, so no torn record is left; the write's own error is the one
    // reported, and a tail the cut can't remove is read as absent anyway.
    void WriteAtEnd(std::int64_t index, const Record& r) {
        const std::int64_t whole = Count() * kSize;
        try {
            Write(index, r);
        } catch (...) {
            try {
                file_.TruncateTo(whole);
            } catch (...) {
            }
            throw;
        }
    }

    // Visits the records from `first` to the last whole one in order,
    // reading many per system call; stops early when `visit` returns false.
    // Returns the index it stopped at, or -1 when it visited every record.
    std::int64_t Scan(std::int64_t first, const std::function<bool(std::int64_t, const Record&)>& visit) const {
        // A chunk of records per read keeps a scan of 32767 gangs in a few
        // milliseconds and a few hundred KiB.
        constexpr std::int64_t kChunk = 256;
        const std::int64_t count = Count();
        std::vector<std::uint8_t> bytes;
        for (std::int64_t at = first; at < count; at += kChunk) {
            const std::int64_t n = std::min(kChunk, count - at);
            bytes.resize(static_cast<std::size_t>(n * kSize));
            if (!file_.ReadAt(at * kSize, bytes)) return -1;
            for (std::int64_t i = 0; i < n; ++i) {
                const auto* p = bytes.data() + static_cast<std::size_t>(i * kSize);
                if (!visit(at + i, Codec::Decode(std::span<const std::uint8_t, Codec::kSize>(p, Codec::kSize))))
                    return at + i;
            }
        }
        return -1;
    }

    // Every whole record from `first` on.
    std::vector<Record> ReadAll(std::int64_t first = 0) const {
        std::vector<Record> all;
        all.reserve(static_cast<std::size_t>(std::max<std::int64_t>(Count() - first, 0)));
        Scan(first, [&](std::int64_t, const Record& r) {
            all.push_back(r);
            return true;
        });
        return all;
    }

    // The records' bytes one after the other, as a rewrite of the file takes them.
    static std::vector<std::uint8_t> Bytes(const std::vector<Record>& records) {
        std::vector<std::uint8_t> out;
        out.reserve(records.size() * Codec::kSize);
        for (const Record& r : records) {
            const auto b = Codec::Encode(r);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }

    void Sync() { file_.Sync(); }
    void SyncData() { file_.SyncData(); }
    void Close() { file_.Close(); }
    File& file() { return file_; }
    const File& file() const { return file_; }

private:
    File file_;
};

// Empties the file `name`, making it when it is missing: empty for good,
// its name too, before this returns (a reset that says it is done).
inline void EmptyFileDurably(std::string_view name) {
    File f = File::Open(name, File::Mode::TruncateReadWrite);
    f.SyncData();
    SyncDirectoryOf(f.name());
    f.Close();
}

}  // namespace kv
