// Compiled the way the formats library is, this must fail: korsetup links
// the formats, so they reach no file, lock or terminal code.
#include "door/platform/files.h"
