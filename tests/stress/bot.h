#pragma once
// A scripted caller for the stress runs: it plays the door through the
// Channels seam, answering each prompt when the door asks for a key, and
// writes what it did to a log, one line per event, so that the run can be
// checked against the files afterwards.
//
// Log lines (fields separated by '|'):
//   ENROL|gang|leader        the caller's new gang was written
//   GANG|gang|slot            the gang the session plays (after lookup)
//   SPY|from|to|amount        spies handed over, as the door confirmed it
//   MONEY|from|to|amount      money handed over
//   POST|subject|to           mail posted
//   READ|subject              mail shown to this caller
//   DISBAND|gang              the gang was disbanded
//   STUCK|screen tail         the bot could not follow the door
//   END|exit code             the session ended
#include <cstdint>
#include <string>
#include <vector>

#include "door/platform/channels.h"

namespace kvstress {

struct BotPlan {
    std::string alias;            // the caller's name in the drop file
    std::string gangName;         // the caller's gang, when it exists already
    bool keepsSpies = false;      // may hand spies to others
    bool mayDisband = false;
    int turns = 3;                // turns to play before answering N
    int spyTargets = 1;           // transfer targets are drawn from 1..spyTargets+extra
    std::vector<std::string> mailTo;  // gang names mail may be sent to
    std::uint64_t seed = 1;
    std::string logPath;
    double deadline = 0;          // monotonic seconds: hang up after this
};

// Monotonic clock in seconds.
double NowSeconds();

// Appends one line to a log with a single write (whole lines even when a
// process dies right after).
void AppendLog(const std::string& path, const std::string& line);
std::vector<std::vector<std::string>> ReadLog(const std::string& path);

class Bot : public kv::Channels {
public:
    explicit Bot(BotPlan plan);

    void WriteRemote(std::uint8_t byte) override;
    std::uint8_t ReadRemote() override;
    void WriteConsole(std::uint8_t) override {}
    void ClearConsole() override {}
    bool LocalKeyWaiting() override { return false; }
    std::uint8_t ReadLocalKey() override;
    void WaitLocalKey() override;
    kv::TimeOfDay Now() override;

private:
    std::string Decide();
    void NoteEvents();
    std::uint32_t Roll(std::uint32_t n);
    void Log(const std::string& line) { AppendLog(plan_.logPath, line); }
    std::string YesNo(const std::string& question);

    BotPlan plan_;
    std::uint64_t rng_;
    std::string screen_;          // what the door wrote since the last answer
    std::string queue_;
    std::size_t queuePos_ = 0;
    bool inEscape_ = false;
    int unknownInARow_ = 0;
    long keys_ = 0;

    std::string gangName_;        // once known
    std::string proposedName_;
    int nameTries_ = 0;
    int turnsPlayed_ = 0;
    bool played_ = false;
    bool mailDone_ = false;
    bool specialDone_ = false;    // this turn
    bool transferDone_ = false;
    int transferMenuVisits_ = 0;
    bool composing_ = false;
    int mailLines_ = 0;
    std::string pendingSubject_;
    std::string pendingTo_;
    std::int64_t pendingAmount_ = -1;
    bool pendingSpies_ = false;
    int mailCount_ = 0;
};

}  // namespace kvstress
