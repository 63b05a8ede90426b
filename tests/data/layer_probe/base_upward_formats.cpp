// Compiled the way the base layer is, this must fail: the game files'
// names sit in door/base but belong to the formats above it.
#include "door/base/game_files.h"
