#pragma once
// The seam between the game and the machine: the caller's line, the
// sysop's screen and keyboard, and the clock. The real implementations
// live in door/platform; tests supply their own.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

struct TimeOfDay {
    int year = 0;   // four digits
    int month = 0;  // 1..12
    int day = 0;    // 1..31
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
    // A text for both (the remote only when toRemote): byte by byte, the
    // remote before the console. Channels that hold output back take it
    // whole; only the order on each channel counts there.
    virtual void WriteText(std::string_view text, bool toRemote) {
        for (char c : text) {
            const auto b = static_cast<std::uint8_t>(c);
            if (toRemote) WriteRemote(b);
            WriteConsole(b);
        }
    }

    // The local keyboard, in PC form: an extended key is a 0 byte followed
    // by its scan code. LocalKeyWaiting never waits for a key. WaitLocalKey
    // sleeps until a local byte is waiting; it is used where the readers
    // would otherwise poll in a loop with nothing else to do.
    virtual bool LocalKeyWaiting() = 0;
    virtual std::uint8_t ReadLocalKey() = 0;
    virtual void WaitLocalKey() = 0;

    virtual TimeOfDay Now() = 0;

    // A line for the sysop alone (a copy that could not be written ...),
    // not part of the caller's screen. Its default puts it on the console
    // between line ends; channels with no console send it elsewhere.
    virtual void WriteSysopNote(std::string_view line) {
        for (const char c : "\r\n" + std::string(line) + "\r\n") WriteConsole(static_cast<std::uint8_t>(c));
    }

    // Channels that hold output back hand it to their devices here, the
    // remote's bytes before the console's; they also do so themselves before
    // they wait for or poll a key or read the clock.
    virtual void Flush() {}
};

}  // namespace kv
