#include "door/data/game_reset.h"

#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/data/mail_file.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"

namespace kv {

void EmptyGameFiles(const FileLock& gangLockHeld) {
    EmptyJournal(gangLockHeld);
    EmptyGangFile();
    EmptyMailFile();
    // A second reset in a row finds no bulletin; it is gone either way.
    for (const std::string_view name :
         {kBulletinFileName, kPlainBulletinFileName, kPageFileName, kLeagueBulletinFileName, kPlainLeagueFileName})
        RemoveReplacedFileIfExists(name);
}

}  // namespace kv
