#include "door/data/game_locks.h"

#include <dirent.h>
#include <string>
#include <strings.h>
#include <vector>

#include "door/data/gang_file.h"
#include "door/platform/files.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

// ReplaceFile writes "<name>.<pid>.new" beside its target.
bool IsTemporaryOf(const char* entry, std::string_view target) {
    const std::string name(entry);
    constexpr std::string_view kSuffix = ".new";
    if (name.size() <= target.size() + kSuffix.size()) return false;
    if (::strncasecmp(name.c_str(), std::string(target).c_str(), target.size()) != 0) return false;
    if (name[target.size()] != '.') return false;
    return name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

void RemoveTemporariesOf(std::initializer_list<std::string_view> targets) {
    std::vector<std::string> doomed;
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return;
    while (dirent* e = ::readdir(dir))
        for (std::string_view t : targets)
            if (IsTemporaryOf(e->d_name, t)) doomed.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : doomed) RemoveFileIfExists(name);
}

}  // namespace

std::optional<FileLock> LockForCaller(Session& s, std::string_view lockName, LockMode mode) {
    auto lock = FileLock::Acquire(lockName, mode);
    if (!lock) {
        NewLine(s);
        SendLine(s, kLockBusyMessage);
    }
    return lock;
}

void RemoveLeftoverFiles() {
    if (auto gang = FileLock::TryAcquire(kGangLockName, LockMode::Exclusive)) RemoveFileIfExists("KOR2.DAT");
    if (auto mail = FileLock::TryAcquire(kMailLockName, LockMode::Exclusive)) RemoveFileIfExists("MAIL.TMP");
    if (auto bulletin = FileLock::TryAcquire(kBulletinLockName, LockMode::Exclusive))
        RemoveTemporariesOf({"KORSCORE.ANS", "KORSCORE.TXT"});
}

}  // namespace kv
