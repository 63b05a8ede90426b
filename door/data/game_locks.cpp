/*
 * Clears away what an interrupted run may have left beside the shared game files. Each group of
 * files is handled under its own lock, which is let go before the next is tried, so no two are
 * held together. A lock that can't be had just skips its group.
 */
#include "door/data/game_locks.h"

#include <dirent.h>
#include <string>
#include <strings.h>
#include <vector>

#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/data/score_bulletin.h"
#include "door/platform/files.h"

namespace kv {

namespace {

// ReplaceFile writes "<name>.<pid>.new" beside its target.
bool IsTemporaryOf(const char* entry, std::string_view target) {
    const std::string name(entry);
    constexpr std::string_view kSuffix = ".new";
    // The strict bound leaves room for something between target and suffix and keeps the index and
    // subtraction below in range: for "A.TXT", "A.TXT.new" (9) fails and "A.TXT.71.new" (12)
    // passes.
    if (name.size() <= target.size() + kSuffix.size()) return false;
    if (::strncasecmp(name.c_str(), std::string(target).c_str(), target.size()) != 0) return false;
    if (name[target.size()] != '.') return false;
    return name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Temporaries lie beside the file they replace, which a link may put
// outside the game directory.
void RemoveTemporariesOf(std::initializer_list<std::string_view> targets) {
    for (std::string_view t : targets) {
        const std::string target = ReplacementTarget(t);
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
        const std::string base = target.substr(target.rfind('/') + 1);
        const std::string dirPrefix = BesidePath(target, "");
        std::vector<std::string> doomed;
        DIR* dir = ::opendir(dirPrefix.empty() ? "." : dirPrefix.c_str());
        if (dir == nullptr) continue;
        while (dirent* e = ::readdir(dir))
            if (IsTemporaryOf(e->d_name, base)) doomed.push_back(dirPrefix + e->d_name);
        ::closedir(dir);
        // Removed only after the listing is closed, since deleting during readdir may disturb it.
        for (const std::string& name : doomed) RemoveFileIfExists(name);
    }
}

// Each clean-up under its file's lock; in a game directory this user can't
// write there is nothing it could remove.
std::optional<FileLock> LockForCleanUp(std::string_view lockName) {
    // No waiting: a node holding the lock may still be using these temporaries.
    auto lock = FileLock::AcquireWherePossible(lockName, LockMode::Exclusive, std::chrono::milliseconds{0});
    if (lock && !lock->held()) return std::nullopt;
    return lock;
}

}  // namespace

void RemoveLeftoverFiles() {
    if (auto gang = LockForCleanUp(kGangLockName)) {
        // Gang removal builds the compact file under this same lock, so none is in progress here.
        RecoverJournal(*gang);
        RemoveFileIfExists(BesidePath(ReplacementTarget(kGangFileName), kCompactFileName));
    }
    if (auto mail = LockForCleanUp(kMailLockName))
        RemoveFileIfExists(BesidePath(ReplacementTarget(kMailFileName), kMailTempName));
    if (auto bulletin = LockForCleanUp(kBulletinLockName))
        RemoveTemporariesOf({kBulletinFileName, kPlainBulletinFileName, kPageFileName, kLeagueBulletinFileName,
                             kPlainLeagueFileName, kHallOfFameFileName, kHallOfFamePageName, kSeasonMarkName});
}

}  // namespace kv
