#pragma once
// In-process test doubles: scripted caller and sysop keys, captured bytes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/base/errors.h"
#include "door/platform/channels.h"
#include "door/runtime/session.h"
#include "tests/support/game_dir.h"

namespace kvtest {

class FakeChannels : public kv::Channels {
public:
    std::string remoteIn;  // what the caller types, in order
    std::string localIn;   // what the sysop types (PC form: 0 + scan code)
    std::size_t remotePos = 0;
    std::size_t localPos = 0;

    std::string remoteOut;
    std::string consoleOut;
    // Every write in time order: ('R' or 'C', byte).
    std::vector<std::pair<char, std::uint8_t>> writes;
    int consoleClears = 0;
    kv::TimeOfDay now{2026, 12, 22, 12, 0, 0, 0};

    void WriteRemote(std::uint8_t b) override {
        remoteOut.push_back(static_cast<char>(b));
        writes.emplace_back('R', b);
    }
    std::uint8_t ReadRemote() override {
        if (remotePos >= remoteIn.size()) throw kv::FatalIoError{kv::kErrReadPastEnd, "remote script ended"};
        return static_cast<std::uint8_t>(remoteIn[remotePos++]);
    }
    void WriteConsole(std::uint8_t b) override {
        consoleOut.push_back(static_cast<char>(b));
        writes.emplace_back('C', b);
    }
    void ClearConsole() override { ++consoleClears; }
    bool LocalKeyWaiting() override { return localPos < localIn.size(); }
    std::uint8_t ReadLocalKey() override {
        if (localPos >= localIn.size()) throw kv::FatalIoError{kv::kErrReadPastEnd, "local script ended"};
        return static_cast<std::uint8_t>(localIn[localPos++]);
    }
    void WaitLocalKey() override {
        if (localPos >= localIn.size()) throw kv::FatalIoError{kv::kErrReadPastEnd, "local script ended"};
    }
    kv::TimeOfDay Now() override { return now; }
};

// A session on fake channels. Remote call with ANSI unless told otherwise.
struct TestSession {
    FakeChannels io;
    kv::Session s{io};
    explicit TestSession(bool local = false, bool ansi = true) {
        s.localMode = local;
        s.ansiEnabled = ansi;
    }
    // What the caller saw (the remote side), or the console in local mode.
    const std::string& Seen() const { return s.localMode ? io.consoleOut : io.remoteOut; }
};

}  // namespace kvtest
