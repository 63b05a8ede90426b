#pragma once
// Expected bytes of the standard prompts, and a keyboard whose keys arrive
// over time: after so many remote bytes have been read, or after the door
// has gone to sleep waiting for a key so many times.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/runtime/session.h"
#include "tests/support/fake_channels.h"

namespace kvtest {

inline std::string Color(int attribute, int foreground) {
    return "\x1b[" + std::to_string(attribute) + ";" + std::to_string(foreground) + ";40m";
}

inline std::string Erase(int times = 1) {
    std::string out;
    for (int i = 0; i < times; ++i) out += "\b \b";
    return out;
}

inline std::string PressPrompt() {
    return Color(1, 34) + "Press <" + Color(5, 36) + "ENTER" + Color(0, 0) + Color(1, 34) + "> To Continue:";
}

inline std::string PagerPrompt() {
    return Color(1, 33) + "Choose : [" + Color(1, 31) + "A" + Color(1, 33) + "]bort, [" + Color(1, 31) + "C" +
           Color(1, 33) + "]ontinue, [" + Color(1, 31) + "R" + Color(1, 33) + "]estart :" + Color(1, 36);
}

struct TimedKey {
    char byte;
    std::size_t afterRemote = 0;  // visible once this many remote bytes were read
    int afterWaits = 0;           // visible once the door has slept this many times
};

inline std::vector<TimedKey> KeysNow(const std::string& bytes) {
    std::vector<TimedKey> keys;
    for (char c : bytes) keys.push_back({c, 0, 0});
    return keys;
}

class TimedChannels : public FakeChannels {
public:
    std::vector<TimedKey> keys;
    std::size_t next = 0;
    int waits = 0;

    bool LocalKeyWaiting() override {
        const bool waiting = Visible();
        // A reader that looks again and again with nothing to do burns the CPU.
        if (!waiting && ++missedPolls_ > 1000) throw std::logic_error("reader polls the keyboard in a loop");
        return waiting;
    }
    std::uint8_t ReadLocalKey() override {
        if (!Visible()) throw std::logic_error("read of a local key that is not waiting");
        return static_cast<std::uint8_t>(keys[next++].byte);
    }
    void WaitLocalKey() override {
        if (next >= keys.size() || waits > 10000) throw kv::FatalIoError{kv::kErrReadPastEnd, "local script ended"};
        ++waits;
        missedPolls_ = 0;
    }
    std::uint8_t ReadRemote() override {
        missedPolls_ = 0;
        return FakeChannels::ReadRemote();
    }

private:
    bool Visible() const {
        return next < keys.size() && remotePos >= keys[next].afterRemote && waits >= keys[next].afterWaits;
    }
    int missedPolls_ = 0;
};

struct TimedSession {
    TimedChannels io;
    kv::Session s{io};
    explicit TimedSession(bool local, bool ansi = true) {
        s.localMode = local;
        s.ansiEnabled = ansi;
        s.sysopName = "Sysop Sam";
    }
};

inline std::string ChatOpened() {
    return " \r\n \r\n" + Color(1, 34) + "------------------\r\n" + Color(1, 36) + "Entering Chat Mode With " +
           Color(1, 31) + "Sysop Sam\r\n" + Color(1, 34) + "------------------\r\n" + " \r\n \r\n";
}

inline std::string ChatClosed() {
    return " \r\n \r\n" + Color(1, 34) + "------------------\r\n" + Color(1, 33) +
           "Leaving Chat Mode - Go Kick Some Butt!\r\n" + Color(1, 34) + "------------------\r\n" + " \r\n \r\n";
}

}  // namespace kvtest
