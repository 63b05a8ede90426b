#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv {

// One message: the 437-byte record of MAIL.KOR.
struct MailRecord {
    std::string toName;                    // up to 40
    std::string fromName;                  // up to 40
    std::string subject;                   // up to 70
    std::array<std::string, 4> textLines;  // up to 70 each

    bool operator==(const MailRecord&) const = default;
};

inline constexpr std::size_t kMailRecordSize = 437;
using MailBytes = std::array<std::uint8_t, kMailRecordSize>;

MailBytes EncodeMail(const MailRecord& m);
MailRecord DecodeMail(std::span<const std::uint8_t, kMailRecordSize> bytes);

// For RecordFile.
struct MailCodec {
    using Record = MailRecord;
    static constexpr std::size_t kSize = kMailRecordSize;
    static MailBytes Encode(const MailRecord& m) { return EncodeMail(m); }
    static MailRecord Decode(std::span<const std::uint8_t, kMailRecordSize> b) { return DecodeMail(b); }
};

}  // namespace kv
