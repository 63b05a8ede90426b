/*
 * Makes the copy of the game a command line asks for and turns the result into one console line
 * and an exit status. The lock wait is set first, then the copy is made, and its outcome becomes a
 * summary or a refusal. These and the caught errors end in the same printing step, whose return
 * value is the exit status.
 */
#include "door/program/backup_switch.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/data/backup.h"
#include "door/platform/locks.h"
#include "door/program/settings_env.h"

namespace kv {

namespace {

int Say(std::FILE* to, const std::string& line, int code) {
    const std::string text = line + "\n";
    if (std::fputs(text.c_str(), to) >= 0 && std::fflush(to) == 0) return code;
    // Only a lost summary is reported again: that second call prints to stderr, so the recursion
    // ends there, and a failure on stderr leaves just the code to tell of it.
    if (to != stdout) return code;
    const int error = errno;
    return Say(stderr, "korvash: backup written, but its summary failed: " + ErrorReason(error), kBackupIoError);
}

int Refusal(const BackupResult& r) {
    int code = kBackupFolderRefused;
    switch (r.outcome) {
        case BackupOutcome::NotAGame: code = kBackupNotAGame; break;
        case BackupOutcome::Busy: code = kBackupBusy; break;
        default: break;
    }
    return Say(stderr, "korvash: backup refused: " + r.refusal, code);
}

std::string Summary(const BackupResult& r, const std::string& dir) {
    return "korvash: backup of " + std::to_string(r.gangs) + (r.gangs == 1 ? " gang" : " gangs") + " and " +
           std::to_string(r.messages) + (r.messages == 1 ? " message" : " messages") + " written to " + dir + " (" +
           std::to_string(r.files.size()) + " files, " + std::to_string(r.bytes) + " bytes)";
}

}  // namespace

int RunBackupSwitch(int argc, char** argv) {
    if (argc != 3) return Say(stderr, "Usage: korvash --backup DIR", kBackupUsage);
    const std::string dir = argv[2];
    try {
        SetLockWaitBound(SettingsFromEnvironment().lockWait);
        const BackupResult r = WriteBackup(dir);
        if (r.outcome != BackupOutcome::Ok) return Refusal(r);
        return Say(stdout, Summary(r, dir), 0);
    } catch (const FatalIoError& e) {
        return Say(stderr, "korvash: backup failed: " + std::string(e.what()) + ": " + ErrorReason(e.code),
                   kBackupIoError);
    } catch (const std::bad_alloc&) {
        // Caught ahead of its base std::exception, which would otherwise report it as an internal
        // error.
        return Say(stderr, "korvash: backup failed: out of memory", kBackupIoError);
    } catch (const std::exception& e) {
        return Say(stderr, std::string("korvash: backup failed: internal error: ") + e.what(), kBackupInternal);
    }
}

}  // namespace kv
