#pragma once
#include <string_view>

#include "door/base/drop_info.h"

namespace kv {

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

}  // namespace kv
