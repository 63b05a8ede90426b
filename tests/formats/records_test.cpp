/*
 * Pins the stored bytes of the gang and config records and the arithmetic of the gang score. The
 * codec tests encode a filled record, check fixed offsets, then decode it: a round trip alone
 * would pass if encoder and decoder shared a wrong offset. Others feed in texts and length bytes
 * beyond a field's capacity. The score tests work on gangs in memory, up to the point where 32-bit
 * sums wrap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "door/formats/codec.h"
#include "door/formats/config_record.h"
#include "door/formats/gang_record.h"
#include "tests/support/game_files.h"

namespace {

using kv::GangRecord;

// Every field gets a distinct value, so a field written at the wrong
// offset or decoded from the wrong one shows.
GangRecord DistinctGang() {
    GangRecord g;
    g.gangName = "Red Dogs";
    g.leaderName = "Ace";
    g.gangNumber = 3;
    // Stored as given: the codec writes the score field and does not compute it from the holdings.
    g.score = -190;
    // A million does not fit in 16 bits, so a 32-bit count cut to 16 bits would show.
    g.grunts = 1000001;
    g.henchmen = 1000002;
    g.hitMen = 1000003;
    g.accountants = 1000004;
    g.lawyers = 1000005;
    g.spies = 1000006;
    g.judges = 1000007;
    g.bank = 1000008;
    g.cash = -1000009;
    g.casinos = 1000010;
    g.drugCartels = 1000011;
    g.racketeering = 1000012;
    g.headquarters = 1000013;
    g.lawsRockets = 3014;
    g.chemicalWeapons = 3015;
    g.tanks = -3016;
    g.apcs = 3017;
    g.policemen = 1000018;
    g.bodyGuards = 1000019;
    g.lotteryTicket = 1;
    g.spareWord = 3021;
    g.territory = 1000022;
    g.turnsLeft = 3023;
    g.lastPlayDay = 2011;
    g.food = 1000025;
    g.foodVendors = 1000026;
    g.protection = -3027;
    g.reserved = "<Reserved>";
    return g;
}

std::int32_t I32At(const kv::GangBytes& b, std::size_t off) { return kv::codec::GetI32(b, off); }
std::int16_t I16At(const kv::GangBytes& b, std::size_t off) { return kv::codec::GetI16(b, off); }

TEST(GangRecordCodec, FieldsSitAtTheirOffsets) {
    const GangRecord g = DistinctGang();
    const kv::GangBytes b = kv::EncodeGang(g);

    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[1]), 8), "Red Dogs");
    EXPECT_EQ(b[30], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[31]), 3), "Ace");
    EXPECT_EQ(b[167], 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[168]), 10), "<Reserved>");

    struct I32Field {
        std::size_t off;
        std::int32_t value;
    };
    // Together with the 16-bit table below, these offsets fill bytes 71 to 166 without a gap:
    // fourteen four-byte fields from 73 end at 128, and the first weapon word follows at 129.
    // Widening a field here would move everything after it.
    const I32Field i32[] = {
        {73, g.score},       {77, g.grunts},       {81, g.henchmen},      {85, g.hitMen},        {89, g.accountants},
        {93, g.lawyers},     {97, g.spies},        {101, g.judges},       {105, g.bank},         {109, g.cash},
        {113, g.casinos},    {117, g.drugCartels}, {121, g.racketeering}, {125, g.headquarters}, {137, g.policemen},
        {141, g.bodyGuards}, {149, g.territory},   {157, g.food},         {161, g.foodVendors},
    };
    for (const auto& f : i32) EXPECT_EQ(I32At(b, f.off), f.value) << "offset " << f.off;

    struct I16Field {
        std::size_t off;
        std::int16_t value;
    };
    const I16Field i16[] = {
        {71, g.gangNumber},   {129, g.lawsRockets},   {131, g.chemicalWeapons}, {133, g.tanks},
        {135, g.apcs},        {145, g.lotteryTicket}, {147, g.spareWord},       {153, g.turnsLeft},
        {155, g.lastPlayDay}, {165, g.protection},
    };
    for (const auto& f : i16) EXPECT_EQ(I16At(b, f.off), f.value) << "offset " << f.off;

    // Little-endian, two's complement.
    EXPECT_EQ(b[73], 0x42);  // -190 = 0xFFFFFF42
    // The top byte of the score: the low byte comes first, and the sign fills bytes 74 to 76 with
    // 0xFF.
    EXPECT_EQ(b[76], 0xFF);

    EXPECT_EQ(kv::DecodeGang(b), g);
}

TEST(GangRecordCodec, TextsAreCutAndPaddedWithZeros) {
    GangRecord g;
    // Capacities are 29, 40 and 255, so all three texts are too long. The cut has to come before
    // the length is stored: 300 put in one byte would become 44.
    g.gangName = std::string(35, 'N');
    g.leaderName = std::string(50, 'L');
    g.reserved = std::string(300, 'R');
    const kv::GangBytes b = kv::EncodeGang(g);
    EXPECT_EQ(b[0], 29);
    EXPECT_EQ(b[30], 40);
    EXPECT_EQ(b[71], 0);  // gangNumber not overrun by the leader name
    EXPECT_EQ(b[167], 255);
    const GangRecord back = kv::DecodeGang(b);
    EXPECT_EQ(back.gangName, std::string(29, 'N'));
    EXPECT_EQ(back.leaderName, std::string(40, 'L'));
    EXPECT_EQ(back.reserved, std::string(255, 'R'));

    // The length byte and two letters take bytes 0 to 2; bytes 3 to 29, the rest of the field,
    // must be zero.
    g.gangName = "Ab";
    const kv::GangBytes shortName = kv::EncodeGang(g);
    for (std::size_t i = 3; i < 30; ++i) EXPECT_EQ(shortName[i], 0) << i;
}

TEST(GangRecordCodec, LengthBytesAboveCapacityAreCapped) {
    kv::GangBytes b{};
    // Filling the whole record leaves no zero byte that could end a text early, so the sizes below
    // come from the capped lengths alone.
    for (auto& x : b) x = 'x';
    b[0] = 200;    // gangName, capacity 29
    b[30] = 255;   // leaderName, capacity 40
    b[167] = 255;  // reserved, capacity 255: exactly fits
    const GangRecord g = kv::DecodeGang(b);
    EXPECT_EQ(g.gangName.size(), 29u);
    EXPECT_EQ(g.leaderName.size(), 40u);
    EXPECT_EQ(g.reserved.size(), 255u);
}

TEST(GangRecordScore, NewGangScores190) { EXPECT_EQ(kv::ComputeScore(kvtest::NewGang("Red Dogs", "Ace")), 190); }

TEST(GangRecordScore, HitMenSpiesMoneyFoodAndTicketDoNotCount) {
    GangRecord g;
    g.hitMen = 1000;
    g.cash = 50000;
    g.bank = 70000;
    g.spies = 30;
    g.food = 900;
    g.lotteryTicket = 1;
    EXPECT_EQ(kv::ComputeScore(g), 0);
}

TEST(GangRecordScore, EveryCountedHoldingWeighs) {
    GangRecord g;
    g.territory = 1;
    g.drugCartels = 2;
    g.casinos = 3;
    g.racketeering = 4;
    g.foodVendors = 5;  // operations 15 -> 105
    g.grunts = 1;
    g.henchmen = 1;
    g.judges = 1;
    g.lawyers = 1;
    g.bodyGuards = 1;
    g.accountants = 1;
    g.headquarters = 1;
    g.policemen = 1;
    g.lawsRockets = 1;
    g.chemicalWeapons = 1;
    g.tanks = 1;
    g.apcs = -2;  // int16 fields are signed
    EXPECT_EQ(kv::OperationsCount(g), 15);
    // Operations weigh 7 each, so 15 give 105. The other eleven holdings of 1 add 11, the negative
    // apcs take 2 away, and ten times 114 is 1140.
    EXPECT_EQ(kv::ComputeScore(g), 10 * (105 + 11 - 2));
}

TEST(GangRecordScore, LargeHoldingsWrapAroundTo32Bits) {
    GangRecord g;
    g.grunts = std::numeric_limits<std::int32_t>::max();
    g.henchmen = 1;
    EXPECT_EQ(kv::ComputeScore(g), 0);  // the sum wraps to -2^31; times 10 wraps to 0

    GangRecord h;
    h.territory = 100000000;  // 7 * 1e8 = 7e8; x10 = 7e9 -> wraps
    // 7000000000 minus 2^32 is 2705032704, still above the 32-bit maximum, so a second 2^32 comes
    // off and leaves -1589934592.
    const std::int64_t expected = static_cast<std::int64_t>(7000000000LL - 2 * 4294967296LL);
    EXPECT_EQ(kv::ComputeScore(h), expected);
    EXPECT_LT(kv::ComputeScore(h), 0);

    GangRecord ops;
    // The count of operations wraps by itself, before any weight: the maximum plus 1 becomes the
    // minimum.
    ops.territory = std::numeric_limits<std::int32_t>::max();
    ops.casinos = 1;
    EXPECT_EQ(kv::OperationsCount(ops), std::numeric_limits<std::int32_t>::min());
}

TEST(ConfigRecordCodec, FieldsSitAtTheirOffsets) {
    kv::ConfigRecord c;
    c.turnsPerDay = -7;
    c.ansiScorePath = "C:\\BBS\\KORSCORE.ANS";
    c.asciiScorePath = "C:\\BBS\\KORSCORE.ASC";
    c.spareNumber = 1;
    c.sysopName = "Sysop Sam";
    c.spareText = "";
    c.bankName = "Bank of Nowhere";
    c.foodVendorName = "Greasy Joe";
    c.foodAvailable = 300000;
    c.specialAttacksAllowed = 1;
    // Neither 0 nor 1, so storing the byte as a plain yes or no would show.
    c.specialWeaponsAllowed = 0xAB;
    c.protectionTurns = 12;
    const kv::ConfigBytes b = kv::EncodeConfig(c);
    using kv::codec::GetI16;
    using kv::codec::GetI32;
    using kv::codec::GetString;
    EXPECT_EQ(GetI16(b, 0), -7);
    EXPECT_EQ(GetString(b, 2, 80), c.ansiScorePath);
    EXPECT_EQ(GetString(b, 83, 80), c.asciiScorePath);
    EXPECT_EQ(GetI16(b, 164), 1);
    EXPECT_EQ(GetString(b, 166, 40), c.sysopName);
    EXPECT_EQ(b[207], 0);
    EXPECT_EQ(GetString(b, 248, 40), c.bankName);
    EXPECT_EQ(GetString(b, 289, 40), c.foodVendorName);
    EXPECT_EQ(GetI32(b, 330), 300000);
    EXPECT_EQ(b[334], 1);
    EXPECT_EQ(b[335], 0xAB);
    EXPECT_EQ(GetI16(b, 336), 12);
    EXPECT_EQ(kv::DecodeConfig(b), c);
}

TEST(ConfigRecordCodec, TextsCutAndLengthBytesCapped) {
    kv::ConfigRecord c;
    // Uncut, these 100 characters would run from byte 3 to byte 102, over the length byte at 83.
    c.ansiScorePath = std::string(100, 'p');
    c.bankName = std::string(60, 'b');
    kv::ConfigBytes b = kv::EncodeConfig(c);
    EXPECT_EQ(b[2], 80);
    EXPECT_EQ(b[248], 40);
    EXPECT_EQ(b[83], 0);  // the next field is untouched
    // Patched in after encoding, because the encoder caps lengths itself. Uncapped, 250 characters
    // from byte 290 would run past the end of the record.
    b[289] = 250;         // foodVendorName length beyond its 40
    const kv::ConfigRecord back = kv::DecodeConfig(b);
    EXPECT_EQ(back.ansiScorePath, std::string(80, 'p'));
    EXPECT_EQ(back.foodVendorName.size(), 40u);
    EXPECT_EQ(back.foodAvailable, 0);
}

}  // namespace
