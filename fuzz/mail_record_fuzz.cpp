/*
 * Runs fuzzer bytes through the mail record's encoder and decoder, using the shared record check
 * with this record's size and number pairs.
 */
#include <cstddef>
#include <cstdint>

#include "door/formats/mail_record.h"
#include "fuzz/record_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvfuzz::CheckRecordCodec<kv::kMailRecordSize,
                             kv::MailRecord>(data, size, kv::EncodeMail, kv::DecodeMail,
                                             {{0, 40}, {41, 40}, {82, 70}, {153, 70}, {224, 70}, {295, 70}, {366, 70}});
    return 0;
}
