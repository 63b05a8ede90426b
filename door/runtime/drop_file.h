#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// What the BBS told us about the caller (CHAIN.TXT).
struct DropFileInfo {
    std::string callerName;
    std::int16_t securityLevel = 0;
    std::int16_t ansiFlag = 0;
    std::int16_t remoteFlag = 0;
    std::string baudText;
    std::int16_t comPort = 0;
    std::string systemName;
    std::string bbsSysopName;
};

struct Session;

// Parses the text of a drop file; throws FatalIoError on a word in a
// numeric line.
DropFileInfo ParseDropFile(std::string_view text);
// Reads CHAIN.TXT from the game directory into s.drop and sets
// s.localMode and s.ansiEnabled.
void ReadDropFile(Session& s);
// The flag rules applied to parsed values.
bool IsLocalCall(const DropFileInfo& d);
bool IsAnsiCall(const DropFileInfo& d);

}  // namespace kv
