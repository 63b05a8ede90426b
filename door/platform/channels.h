#pragma once
// The seam between the game and the machine: the caller's line, the
// sysop's screen and keyboard, and the clock. The real implementations
// live in door/platform; tests supply their own.
#include <cstdint>

namespace kv {

struct TimeOfDay {
    int year = 0;      // four digits
    int month = 0;     // 1..12
    int day = 0;       // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

class Channels {
public:
    virtual ~Channels() = default;

    // Remote caller. Only used when the call is not local. ReadRemote blocks
    // until a byte arrives; a dropped line throws FatalIoError.
    virtual void WriteRemote(std::uint8_t byte) = 0;
    virtual std::uint8_t ReadRemote() = 0;

    // The sysop's screen. ClearConsole clears it directly (black, home).
    virtual void WriteConsole(std::uint8_t byte) = 0;
    virtual void ClearConsole() = 0;

    // The local keyboard, in PC form: an extended key is a 0 byte followed
    // by its scan code. LocalKeyWaiting never blocks. WaitLocalKey sleeps
    // until a local byte is waiting; it is used where the readers would
    // otherwise poll in a loop with nothing else to do.
    virtual bool LocalKeyWaiting() = 0;
    virtual std::uint8_t ReadLocalKey() = 0;
    virtual void WaitLocalKey() = 0;

    virtual TimeOfDay Now() = 0;
};

}  // namespace kv
