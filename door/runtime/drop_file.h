#pragma once
#include <cstdint>
#include <string>
#include <string_view>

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

struct Session;

// Parses the text of a CHAIN.TXT; throws FatalIoError on a word in a
// numeric line.
DropFileInfo ParseDropFile(std::string_view text);
// Parses the text of a drop file of the given format, with the same values
// and the same failure for a word where a number belongs.
DropFileInfo ParseDropFile(DropFileFormat format, std::string_view text);
// The format a drop file's name says (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF in
// any case; anything else is read as a CHAIN.TXT). Only the last path
// component counts.
DropFileFormat DropFileFormatForName(std::string_view path);

// Reads the drop file into s.drop and sets s.localMode and s.ansiEnabled:
// the file s.settings.dropFile names, else CHAIN.TXT in the game directory,
// else DOOR32.SYS, DOOR.SYS or DORINFO1.DEF there, in that order. With
// s.settings.com set the call is remote, whatever the drop file's markers.
void ReadDropFile(Session& s);
// The flag rules applied to parsed values.
bool IsLocalCall(const DropFileInfo& d);
bool IsAnsiCall(const DropFileInfo& d);
// The line speed in bits per second the drop file gives (the leading digits
// of baudText), or 0 when it gives none.
std::int32_t LineSpeed(const DropFileInfo& d);

}  // namespace kv
