#pragma once
// The values a drop file gives, apart from the parser: the terminal layer
// opens the caller's line from them.
#include <cstdint>
#include <string>

namespace kv {

// The drop files the door understands. CHAIN.TXT is the door's own; the
// others are what hosts that write no CHAIN.TXT leave instead.
enum class DropFileFormat { ChainTxt, Door32Sys, DoorSys, DorinfoDef };

// What the BBS told us about the caller, whichever drop file it wrote.
struct DropFileInfo {
    std::string callerName;
    std::int16_t securityLevel = 0;
    std::int16_t ansiFlag = 0;
    std::int16_t remoteFlag = 0;
    std::string baudText;
    std::int16_t comPort = 0;
    std::string systemName;
    std::string bbsSysopName;

    DropFileFormat format = DropFileFormat::ChainTxt;
    // DOOR32.SYS hands over the caller's line itself: commType 1 is a serial
    // line, 2 a telnet socket, and commHandle its descriptor. 0 and -1 when
    // the drop file hands over nothing.
    int commType = 0;
    std::int32_t commHandle = -1;
};

// The flag rules applied to parsed values.
bool IsLocalCall(const DropFileInfo& d);
bool IsAnsiCall(const DropFileInfo& d);
// The line speed in bits per second the drop file gives (the leading digits
// of baudText), or 0 when it gives none.
std::int32_t LineSpeed(const DropFileInfo& d);

}  // namespace kv
