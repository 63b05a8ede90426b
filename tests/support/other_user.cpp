/*
 * Runs a callable in a forked child under another account, with the exit status as its result.
 */
#include "tests/support/other_user.h"

#include <algorithm>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "door/base/errors.h"

namespace kvtest {

bool RunningAsRoot() { return ::geteuid() == 0; }

int RunAsNobody(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Groups and gid go first, because after setuid the process may no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 || ::setuid(kNobodyUid) != 0) ::_exit(99);
        int code = 0;
        try {
            code = body();
        } catch (const kv::FatalIoError& e) {
            // Exit codes end at 255, hence the cap: errno 13 gives 213.
            code = 200 + std::min(e.code, 55);
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace kvtest
