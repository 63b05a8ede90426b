#pragma once
// Everything one run of the door works on, passed by reference to every
// game function.
#include <cstdint>
#include <optional>
#include <string>

#include "door/base/settings.h"
#include "door/formats/config_record.h"
#include "door/formats/gang_record.h"
#include "door/platform/channels.h"
#include "door/runtime/drop_file.h"
#include "door/runtime/random.h"
#include "door/runtime/screen.h"

namespace kv {

// The screen (its channels and display flags) is the session's own part
// that the output and input helpers take.
struct Session : Screen {
    explicit Session(Channels& ch) : Screen(ch) {}

    // What start-up read from the environment; tests set it directly.
    Settings settings;

    ConfigRecord config;
    GangRecord currentGang;
    GangRecord rivalGang;
    DropFileInfo drop;
    // The name in the score page's title when it is not the BBS's: a game
    // server's callers come from many BBSes, its page is the game's own.
    std::string scorePageName;

    // The records as this run last read them from or wrote them to the
    // files. A save writes what the file holds now plus this run's own
    // changes since then, so what other nodes did meanwhile is kept. Empty
    // until the record has been read.
    std::optional<GangRecord> currentGangBase;
    std::optional<GangRecord> rivalGangBase;
    std::optional<ConfigRecord> configBase;

    std::int16_t todayStamp = 0;
    // From a turn's first screen to its end, where the turn is counted: a
    // call that ends in between counts it on the way out.
    bool turnUnderway = false;

    Random random;
};

// month + day + four-digit year, as an int16 sum.
std::int16_t DayStamp(const TimeOfDay& t);

}  // namespace kv
