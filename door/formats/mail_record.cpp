/*
 * Converts a mail message to and from its fixed-size record, which holds texts alone: two names, a
 * subject and four lines. Both directions use the offsets below, so they agree on where each text
 * lies.
 */
#include "door/formats/mail_record.h"

#include <cstdint>

#include "door/formats/codec.h"

namespace kv {

namespace {

constexpr std::size_t kNameCapacity = 40;
constexpr std::size_t kTextCapacity = 70;

constexpr std::size_t kToNameOffset = 0;
constexpr std::size_t kFromNameOffset = 41;
constexpr std::size_t kSubjectOffset = 82;
constexpr std::size_t kFirstLineOffset = 153;
constexpr std::size_t kLineStride = kTextCapacity + 1;

// Each text takes its capacity plus one byte, so the four lines start at 153, 224, 295 and 366,
// and the last ends at 437.
static_assert(kFirstLineOffset + 4 * kLineStride == kMailRecordSize);

}  // namespace

MailBytes EncodeMail(const MailRecord& m) {
    MailBytes b{};
    codec::PutString(b, kToNameOffset, kNameCapacity, m.toName);
    codec::PutString(b, kFromNameOffset, kNameCapacity, m.fromName);
    codec::PutString(b, kSubjectOffset, kTextCapacity, m.subject);
    for (std::size_t i = 0; i < m.textLines.size(); ++i)
        codec::PutString(b, kFirstLineOffset + i * kLineStride, kTextCapacity, m.textLines[i]);
    return b;
}

// Reads back what EncodeMail lays down; a text moved in one must move in the other.
MailRecord DecodeMail(std::span<const std::uint8_t, kMailRecordSize> bytes) {
    MailRecord m;
    m.toName = codec::GetString(bytes, kToNameOffset, kNameCapacity);
    m.fromName = codec::GetString(bytes, kFromNameOffset, kNameCapacity);
    m.subject = codec::GetString(bytes, kSubjectOffset, kTextCapacity);
    for (std::size_t i = 0; i < m.textLines.size(); ++i)
        m.textLines[i] = codec::GetString(bytes, kFirstLineOffset + i * kLineStride, kTextCapacity);
    return m;
}

}  // namespace kv
