// Compiled the way the data layer is, this must fail: the io layer sits
// above the data layer, and its headers are not on the data layer's path.
#include "door/runtime/output.h"
