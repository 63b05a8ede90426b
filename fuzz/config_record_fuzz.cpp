/*
 * Runs fuzzer bytes through the configuration record's encoder and decoder, using the shared
 * record check with this record's size and number pairs.
 */
#include <cstddef>
#include <cstdint>

#include "door/formats/config_record.h"
#include "fuzz/record_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvfuzz::CheckRecordCodec<kv::kConfigRecordSize,
                             kv::ConfigRecord>(data, size, kv::EncodeConfig, kv::DecodeConfig,
                                               {{2, 80}, {83, 80}, {166, 40}, {207, 40}, {248, 40}, {289, 40}});
    return 0;
}
