/*
 * Turns a gang between its struct in memory and its packed image on disk, and works out its score.
 * One table of byte offsets serves both directions, so a field sits in the same place whether it
 * is written or read, with the codec's Put and Get helpers moving the single values. The score
 * functions work on a record already in memory and change nothing in it: one counts the
 * operations, the other weighs that count against what else the gang holds.
 */
#include "door/formats/gang_record.h"

#include "door/base/numbers.h"
#include "door/formats/codec.h"

namespace kv {

namespace {

namespace off {
// The fields are packed without alignment, so a 32-bit number may start at an odd byte, as kScore
// does. A text takes one byte more than its capacity: the gang name's 29 fills bytes 0 to 29, and
// the leader's name starts at 30.
constexpr std::size_t kGangName = 0;
constexpr std::size_t kLeaderName = 30;
constexpr std::size_t kGangNumber = 71;
constexpr std::size_t kScore = 73;
constexpr std::size_t kGrunts = 77;
constexpr std::size_t kHenchmen = 81;
constexpr std::size_t kHitMen = 85;
constexpr std::size_t kAccountants = 89;
constexpr std::size_t kLawyers = 93;
constexpr std::size_t kSpies = 97;
constexpr std::size_t kJudges = 101;
constexpr std::size_t kBank = 105;
constexpr std::size_t kCash = 109;
constexpr std::size_t kCasinos = 113;
constexpr std::size_t kDrugCartels = 117;
constexpr std::size_t kRacketeering = 121;
constexpr std::size_t kHeadquarters = 125;
constexpr std::size_t kLawsRockets = 129;
constexpr std::size_t kChemicalWeapons = 131;
constexpr std::size_t kTanks = 133;
constexpr std::size_t kApcs = 135;
constexpr std::size_t kPolicemen = 137;
constexpr std::size_t kBodyGuards = 141;
constexpr std::size_t kLotteryTicket = 145;
constexpr std::size_t kSpareWord = 147;
constexpr std::size_t kTerritory = 149;
constexpr std::size_t kTurnsLeft = 153;
constexpr std::size_t kLastPlayDay = 155;
constexpr std::size_t kFood = 157;
constexpr std::size_t kFoodVendors = 161;
constexpr std::size_t kProtection = 165;
constexpr std::size_t kReserved = 167;
constexpr std::size_t kEnd = kReserved + 1 + kReservedCapacity;
}  // namespace off

// These tie the capacities in the header to the offsets written out by hand: 30 + 1 + 40 gives 71
// for the gang number. The offsets between there and kReserved are tied to nothing, so a change of
// width means moving each later one by hand.
static_assert(off::kLeaderName == off::kGangName + 1 + kGangNameCapacity);
static_assert(off::kGangNumber == off::kLeaderName + 1 + kLeaderNameCapacity);
static_assert(off::kEnd == kGangRecordSize, "a gang record is 423 bytes");

}  // namespace

GangBytes EncodeGang(const GangRecord& g) {
    // Starts as zeros, so a byte that no Put call reaches goes out as zero and not as leftover
    // memory.
    GangBytes bytes{};
    std::span<std::uint8_t> b(bytes);
    using namespace codec;
    PutString(b, off::kGangName, kGangNameCapacity, g.gangName);
    PutString(b, off::kLeaderName, kLeaderNameCapacity, g.leaderName);
    PutI16(b, off::kGangNumber, g.gangNumber);
    PutI32(b, off::kScore, g.score);
    PutI32(b, off::kGrunts, g.grunts);
    PutI32(b, off::kHenchmen, g.henchmen);
    PutI32(b, off::kHitMen, g.hitMen);
    PutI32(b, off::kAccountants, g.accountants);
    PutI32(b, off::kLawyers, g.lawyers);
    PutI32(b, off::kSpies, g.spies);
    PutI32(b, off::kJudges, g.judges);
    PutI32(b, off::kBank, g.bank);
    PutI32(b, off::kCash, g.cash);
    PutI32(b, off::kCasinos, g.casinos);
    PutI32(b, off::kDrugCartels, g.drugCartels);
    PutI32(b, off::kRacketeering, g.racketeering);
    PutI32(b, off::kHeadquarters, g.headquarters);
    PutI16(b, off::kLawsRockets, g.lawsRockets);
    PutI16(b, off::kChemicalWeapons, g.chemicalWeapons);
    PutI16(b, off::kTanks, g.tanks);
    PutI16(b, off::kApcs, g.apcs);
    PutI32(b, off::kPolicemen, g.policemen);
    PutI32(b, off::kBodyGuards, g.bodyGuards);
    PutI16(b, off::kLotteryTicket, g.lotteryTicket);
    PutI16(b, off::kSpareWord, g.spareWord);
    PutI32(b, off::kTerritory, g.territory);
    PutI16(b, off::kTurnsLeft, g.turnsLeft);
    PutI16(b, off::kLastPlayDay, g.lastPlayDay);
    PutI32(b, off::kFood, g.food);
    PutI32(b, off::kFoodVendors, g.foodVendors);
    PutI16(b, off::kProtection, g.protection);
    PutString(b, off::kReserved, kReservedCapacity, g.reserved);
    return bytes;
}

// Mirrors EncodeGang field by field, with the same offset and width for each; the two lists must
// change together. The score is taken as stored, not worked out anew.
GangRecord DecodeGang(std::span<const std::uint8_t, kGangRecordSize> bytes) {
    std::span<const std::uint8_t> b(bytes);
    using namespace codec;
    GangRecord g;
    g.gangName = GetString(b, off::kGangName, kGangNameCapacity);
    g.leaderName = GetString(b, off::kLeaderName, kLeaderNameCapacity);
    g.gangNumber = GetI16(b, off::kGangNumber);
    g.score = GetI32(b, off::kScore);
    g.grunts = GetI32(b, off::kGrunts);
    g.henchmen = GetI32(b, off::kHenchmen);
    g.hitMen = GetI32(b, off::kHitMen);
    g.accountants = GetI32(b, off::kAccountants);
    g.lawyers = GetI32(b, off::kLawyers);
    g.spies = GetI32(b, off::kSpies);
    g.judges = GetI32(b, off::kJudges);
    g.bank = GetI32(b, off::kBank);
    g.cash = GetI32(b, off::kCash);
    g.casinos = GetI32(b, off::kCasinos);
    g.drugCartels = GetI32(b, off::kDrugCartels);
    g.racketeering = GetI32(b, off::kRacketeering);
    g.headquarters = GetI32(b, off::kHeadquarters);
    g.lawsRockets = GetI16(b, off::kLawsRockets);
    g.chemicalWeapons = GetI16(b, off::kChemicalWeapons);
    g.tanks = GetI16(b, off::kTanks);
    g.apcs = GetI16(b, off::kApcs);
    g.policemen = GetI32(b, off::kPolicemen);
    g.bodyGuards = GetI32(b, off::kBodyGuards);
    g.lotteryTicket = GetI16(b, off::kLotteryTicket);
    g.spareWord = GetI16(b, off::kSpareWord);
    g.territory = GetI32(b, off::kTerritory);
    g.turnsLeft = GetI16(b, off::kTurnsLeft);
    g.lastPlayDay = GetI16(b, off::kLastPlayDay);
    g.food = GetI32(b, off::kFood);
    g.foodVendors = GetI32(b, off::kFoodVendors);
    g.protection = GetI16(b, off::kProtection);
    g.reserved = GetString(b, off::kReserved, kReservedCapacity);
    return g;
}

std::int32_t OperationsCount(const GangRecord& g) {
    // Widening the first term makes each addition 64-bit, which five 32-bit values can't overflow.
    // Only the finished sum is wrapped: 2,147,483,647 in territory and 1 casino give
    // -2,147,483,648.
    std::int64_t sum = std::int64_t{g.territory} + g.drugCartels + g.casinos + g.racketeering + g.foodVendors;
    return Wrap32(sum);
}

// Hit men, spies, money and food add nothing to the score. g.score is neither read nor written, so
// storing the result is up to the caller.
std::int32_t ComputeScore(const GangRecord& g) {
    // Summed in 64 bits and wrapped once: the same result as wrapping at
    // every step, without a signed overflow on the way.
    const std::int64_t held = std::int64_t{g.grunts} + g.henchmen + g.judges + g.lawyers + g.bodyGuards +
                              g.accountants + g.headquarters + g.policemen + g.lawsRockets + g.chemicalWeapons +
                              g.tanks + g.apcs;
    // An operation weighs 7 and anything else held weighs 1, before the tenfold: 15 operations and
    // 45 held give 7 x 15 + 45 = 150, a score of 1,500. The last step can wrap too: an inner sum
    // of 300,000,000 comes out as -1,294,967,296, so a huge gang may score below zero.
    const std::int32_t inner = Add32(Mul32(7, OperationsCount(g)), Wrap32(held));
    return Mul32(10, inner);
}

}  // namespace kv
