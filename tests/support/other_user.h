#pragma once
// Runs part of a test as another account, the way a BBS user and a sysop
// working as root share one game directory. Needs root; tests skip without.
#include <functional>
#include <sys/types.h>

namespace kvtest {

// The unprivileged account every Debian system has.
inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

bool RunningAsRoot();
// Forks; the child drops to nobody's uid and gid and runs `body`, whose
// result is the child's exit code (a FatalIoError gives 200 + its errno,
// capped). Returns that code, or -1 when the child did not exit normally.
int RunAsNobody(const std::function<int()>& body);

}  // namespace kvtest
