/*
 * Builds gang, configuration and drop-file fixtures in memory and writes them under the fixed
 * names in the current directory. Both record files start with one zero-filled slot, so real data
 * begins one record size into the file, and the readers here skip that slot the same way. Encoding
 * and decoding go through the door's own codecs, so the fixtures follow its record layout.
 */
#include "tests/support/game_files.h"

#include <stdexcept>

#include "tests/support/game_dir.h"

namespace kvtest {

kv::GangRecord NewGang(const std::string& name, const std::string& leader) {
    const kv::ConfigRecord c = DefaultConfig();
    kv::GangRecord g;
    g.gangName = name;
    // The leader's name is cut to the field's capacity here, while the gang name is passed on at
    // full length.
    g.leaderName = leader.substr(0, kv::kLeaderNameCapacity);
    g.grunts = 10;
    g.henchmen = 2;
    g.hitMen = 1;
    g.cash = 200;
    g.food = 100;
    g.foodVendors = 1;
    // Turns and protection come from DefaultConfig(), so a new gang starts with 10 turns and 5
    // turns of protection.
    g.turnsLeft = c.turnsPerDay;
    g.protection = c.protectionTurns;
    g.reserved = "<Reserved>";
    return g;
}

std::string GangFileBytes(const std::vector<kv::GangRecord>& gangs, bool renumber) {
    // Slot 0 comes first as zeros, so gangs[0] starts at byte kGangRecordSize and gangs[1] at
    // twice that.
    std::string out(kv::kGangRecordSize, '\0');
    for (std::size_t i = 0; i < gangs.size(); ++i) {
        // Works on a copy, so renumbering never changes the caller's records. With renumber false
        // the given gangNumber is encoded, which lets a test store a number that disagrees with
        // its slot.
        kv::GangRecord g = gangs[i];
        if (renumber) g.gangNumber = static_cast<std::int16_t>(i + 1);
        const kv::GangBytes b = kv::EncodeGang(g);
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return out;
}

void WriteGangFile(const std::vector<kv::GangRecord>& gangs, bool renumber) {
    WriteFileBytes("KORVASH.DAT", GangFileBytes(gangs, renumber));
}

std::vector<kv::GangRecord> ReadGangFile() {
    const std::string bytes = ReadFileBytes("KORVASH.DAT");
    std::vector<kv::GangRecord> gangs;
    // The bound checks that a whole record is left, so a partial record at the end is dropped, and
    // an empty file or one with slot 0 alone gives an empty vector.
    for (std::size_t at = kv::kGangRecordSize; at + kv::kGangRecordSize <= bytes.size(); at += kv::kGangRecordSize) {
        kv::GangBytes b{};
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(bytes[at + i]);
        gangs.push_back(kv::DecodeGang(b));
    }
    return gangs;
}

kv::ConfigRecord DefaultConfig() {
    kv::ConfigRecord c;
    c.turnsPerDay = 10;
    c.ansiScorePath = "/srv/bbs/bulletins/KORSCORE.ANS";
    c.asciiScorePath = "/srv/bbs/bulletins/KORSCORE.ASC";
    c.spareNumber = 1;
    c.sysopName = "The Sysop";
    c.bankName = "First Street Savings";
    c.foodVendorName = "Mama Rosa's Provisions";
    c.foodAvailable = 300000;
    c.specialAttacksAllowed = 0;
    c.specialWeaponsAllowed = 0;
    c.protectionTurns = 5;
    return c;
}

void WriteConfigFile(const kv::ConfigRecord& c) {
    // Record 0 is zeros and the encoded settings follow as record 1, the place ReadConfigFile()
    // decodes from.
    std::string out(kv::kConfigRecordSize, '\0');
    const kv::ConfigBytes b = kv::EncodeConfig(c);
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
    WriteFileBytes("CONFIG.KOR", out);
}

kv::ConfigRecord ReadConfigFile() {
    const std::string bytes = ReadFileBytes("CONFIG.KOR");
    // The length is checked before the loop indexes into record 1, so a short file ends in an
    // exception instead of a read past the string.
    if (bytes.size() < kv::kConfigFileSize) throw std::runtime_error("CONFIG.KOR too short");
    kv::ConfigBytes b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(bytes[kv::kConfigRecordSize + i]);
    return kv::DecodeConfig(b);
}

std::string ChainText(const ChainValues& v) {
    // A line's position is all that identifies its value, so the order here must stay fixed and an
    // empty value, such as the call sign, still takes up a line.
    const std::string lines[] = {
        "1",                              // user number
        v.alias,                          // alias
        "Test Q. Caller",                 // real name
        "",                               // call sign
        "30",                             // age
        "M",                              // sex
        "0.00",                           // gold
        "12/22/26",                       // last logon
        "80",                             // columns
        "25",                             // lines
        std::to_string(v.securityLevel),  // security level
        "0",                              // co-sysop
        "0",                              // sysop
        v.ansi ? "1" : "0",               // ANSI
        v.remote ? "1" : "0",             // remote
        "3600.00",                        // seconds left
        "C:\\WWIV\\GFILES\\",             // gfiles
        "C:\\WWIV\\DATA\\",               // data
        "19261222.LOG",                   // sysop log
        v.speed,                          // speed
        std::to_string(v.comPort),        // COM port
        v.systemName,                     // system name
        v.sysopName,                      // sysop name
    };
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

void WriteChainFile(const ChainValues& v) { WriteFileBytes("CHAIN.TXT", ChainText(v)); }

}  // namespace kvtest
