// Compiled the way the formats library is, this must succeed: its own
// headers, wherever their folder, and those of base below it.
#include "door/base/game_files.h"
#include "door/base/numbers.h"
#include "door/data/codec.h"
#include "door/data/config_record.h"
#include "door/data/gang_record.h"
#include "door/data/mail_record.h"
