#pragma once
// Game files for tests: a gang file from records, a configuration file,
// a drop file. All written in the current directory (use ScopedGameDir).
#include <cstdint>
#include <string>
#include <vector>

#include "door/formats/config_record.h"
#include "door/formats/gang_record.h"

namespace kvtest {

// The starting holdings of a newly enrolled gang (score 0, number 0,
// turns and protection from DefaultConfig(), lastPlayDay 0).
kv::GangRecord NewGang(const std::string& name, const std::string& leader);

// Writes KORVASH.DAT: a zero-filled slot 0, then gangs[i] at slot i + 1.
// With renumber, each gang's gangNumber is set to its slot first.
void WriteGangFile(const std::vector<kv::GangRecord>& gangs, bool renumber = true);
// The encoded bytes of such a file, for tests that compare bytes.
std::string GangFileBytes(const std::vector<kv::GangRecord>& gangs, bool renumber = true);
// Every whole record after slot 0, decoded.
std::vector<kv::GangRecord> ReadGangFile();

// Settings a freshly installed game would have.
kv::ConfigRecord DefaultConfig();
// Writes CONFIG.KOR: 676 bytes, record 0 zeros, record 1 the config.
void WriteConfigFile(const kv::ConfigRecord& c);
kv::ConfigRecord ReadConfigFile();

struct ChainValues {
    std::string alias = "Test Caller";
    int securityLevel = 10;
    bool ansi = true;
    bool remote = true;
    std::string speed = "38400";
    int comPort = 1;
    std::string systemName = "The Test Board";
    std::string sysopName = "Test Sysop";
};
// The 23 lines of a WWIV CHAIN.TXT with CR LF ends.
std::string ChainText(const ChainValues& v);
void WriteChainFile(const ChainValues& v);

}  // namespace kvtest
