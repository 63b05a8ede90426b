#pragma once
// What the output, input and display helpers work on: the channels and the
// few flags that decide what they send. A Session is one, so the game hands
// its session to them; a test or tool can build one on channels alone.
#include <string>

#include "door/platform/channels.h"

namespace kv {

struct Screen {
    explicit Screen(Channels& ch) : io(ch) {}

    Channels& io;
    // No remote caller: the console alone is written and read.
    bool localMode = true;
    // The caller's terminal takes ANSI colour.
    bool ansiEnabled = false;
    // The caller's answer at the end of a page of a text file.
    bool abortRequested = false;
    bool restartRequested = false;
    // The name the sysop's chat shows; start-up takes it from the drop file.
    std::string sysopName;
};

}  // namespace kv
