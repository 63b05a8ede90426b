#pragma once
// The game reset: every gang, all the mail and the bulletins gone, the
// configuration kept.
#include "door/platform/locks.h"

namespace kv {

// The caller holds KORVASH.LCK, MAIL.LCK and the whole of KORSCORE.LCK
// exclusively, taken in that order, so that no node is in the middle of a
// write to any of them. The journal is emptied first, so that no
// roll-forward can put an old change into the emptied gang file. A sysop's
// link to a bulletin stays for the next one to be written there. Failures
// are fatal.
void EmptyGameFiles(const FileLock& gangLockHeld);

}  // namespace kv
