// Compiled the way the formats library is, this must fail: the formats
// share door/data with the data layer, but not its files and locks.
#include "door/data/gang_file.h"
