#pragma once
// The shared game files' locks (named in door/formats/game_files.h) and what
// a step on one came to. Whoever changes a file holds its lock
// exclusively; whoever reads a whole file holds it shared. Lock order when
// several are held: gang file, configuration, mail, bulletin.

#include "door/formats/game_files.h"
#include "door/platform/locks.h"

namespace kv {

// What a step on a shared file came to; the game layer says the words.
enum class FileOutcome {
    Ok,
    Busy,     // the file's lock is held on another node past the wait bound
    Missing,  // the file isn't there (or too short to hold its record)
    Gone,     // the record is no longer in the file
};

}  // namespace kv
