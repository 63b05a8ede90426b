#pragma once
#include <span>
#include <string_view>

#include "door/base/drop_info.h"

namespace kv {

struct Session;

// A drop file the door reads. DropFormats() holds one row for each format
// and is the only list of them: the name look-up, the search of the game
// directory (in the rows' order) and the report of none found all read it.
struct DropFormat {
    DropFileFormat format;
    // The name looked for in the game directory, and the one a fault in the
    // file is reported under.
    std::string_view fileName;
    // Whether a file's name (upper case, no folder) says this format;
    // nullptr: only fileName does.
    bool (*namesIt)(std::string_view name);
    // The values of the text; throws FatalIoError on a word where a number
    // belongs, naming the file as `fileName`.
    DropFileInfo (*parse)(std::string_view text, std::string_view fileName);
};
// The first row is also the format of a file whose name says no other.
std::span<const DropFormat> DropFormats();

// Parses the text of a CHAIN.TXT; throws FatalIoError on a word in a
// numeric line.
DropFileInfo ParseDropFile(std::string_view text);
// Parses the text of a drop file of the given format, with the same values
// and the same failure for a word where a number belongs.
DropFileInfo ParseDropFile(DropFileFormat format, std::string_view text);
// The format a drop file's name says, in any case (the first row whose name
// rule takes it, else the first row). Only the last path component counts.
DropFileFormat DropFileFormatForName(std::string_view path);

// Reads the drop file into s.drop and sets s.localMode and s.ansiEnabled:
// the file s.settings.dropFile names, else the first of DropFormats()'s
// file names in the game directory. With
// s.settings.com set the call is remote, whatever the drop file's markers.
void ReadDropFile(Session& s);

}  // namespace kv
