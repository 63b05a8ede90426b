/*
 * Runs fuzzer bytes through the gang record's encoder and decoder with the shared record check.
 * The capacities come from named constants, but 0, 30 and 167 are written by hand.
 */
#include <cstddef>
#include <cstdint>

#include "door/formats/gang_record.h"
#include "fuzz/record_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvfuzz::CheckRecordCodec<kv::kGangRecordSize, kv::GangRecord>(data, size, kv::EncodeGang, kv::DecodeGang,
                                                                  {{0, kv::kGangNameCapacity},
                                                                   {30, kv::kLeaderNameCapacity},
                                                                   {167, kv::kReservedCapacity}});
    return 0;
}
