#pragma once
// A scripted caller for the stress runs: it plays the door through the
// Channels seam, answering each prompt when the door asks for a key, and
// writes what it did to a log, one line per event, so that the run can be
// checked against the files afterwards. It knows the prompts by the texts
// the door's screens send them from (the standard prompts, the enrolment's,
// the covert table, the attacks', the menus' and the editors' constants),
// and picks covert operations from the rows of the covert table; a prompt
// it doesn't know ends its call.
//
// Log lines (fields separated by '|'):
//   ENROL|gang|leader        the caller's new gang was written
//   GANG|gang|slot            the gang the session plays (after lookup)
//   SPY|from|to|amount        spies handed over, as the door confirmed it
//   SPYUSE|gang|n             spies used up by covert operations, once the
//                             door has stored the gang with the change
//   SPYHIRE|gang|n            spies hired, likewise
//   REPORT|attacker           a failed covert operation the door reported
//                             to its victim by mail
//   REPORTREAD|attacker       such a report shown to its victim and deleted
//   EDITGANG|slot|field|value the sysop's player editor changed a field
//   EDITCONFIG|field|value    the sysop's configuration editor changed a setting
//   MONEY|from|to|amount      money handed over
//   POST|subject|to           mail posted
//   READ|subject              mail shown to this caller
//   DISBAND|gang              the gang was disbanded
//   UNKNOWN|screen tail       the door asked something the bot does not
//                             know; the bot hangs up on it
//   PLAYED|turns|ms           turns played, and the longest the door took
//                             from a key to asking for the next one
//   END|exit code             the session ended
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "door/combat/covert.h"
#include "door/platform/channels.h"

namespace kvstress {

struct BotPlan {
    std::string alias;        // the caller's name in the drop file
    std::string gangName;     // the caller's gang, when it exists already
    bool keepsSpies = false;  // may hand spies to others
    bool mayDisband = false;
    bool covert = false;              // may spy, bribe, inform and hire spies
    int turns = 3;                    // turns to play before answering N
    int spyTargets = 1;               // transfer targets are drawn from 1..spyTargets+extra
    std::vector<std::string> mailTo;  // gang names mail may be sent to
    std::uint64_t seed = 1;
    std::string logPath;
    double deadline = 0;    // monotonic seconds: hang up after this
    long keyLimit = 50000;  // keys before the bot takes the door to be stuck

    // A sysop at the /EDIT screens instead of a caller: sets `editKey`'s
    // field of the gang in `editSlot` to `editValue`, then the bank name,
    // the special weapons flag and the protection turns, then quits.
    bool sysopEditor = false;
    int editSlot = 1;
    char editKey = 'F';
    long editValue = 0;
    std::string bankName;
    int weaponsAnswer = 1;  // 1 allowed, 2 not
    int protectionTurns = 0;
};

// Monotonic clock in seconds.
double NowSeconds();

// Appends one line to a log with a single write (whole lines even when a
// process dies right after).
void AppendLog(const std::string& path, const std::string& line);
std::vector<std::vector<std::string>> ReadLog(const std::string& path);

// The key the bot gives a covert menu that lists `ops`: each operation on
// a rival twice as often as hiring spies, and now and then none (Enter).
// `roll(n)` draws from 0 to n-1.
std::string CovertMenuChoice(std::span<const kv::covert::Operation> ops,
                             const std::function<std::uint32_t(std::uint32_t)>& roll);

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

    // After the door has returned `code`: covert changes still unsaved
    // reached the gang file with the save on leaving when it ended normally.
    void Finish(int code);

    int turnsPlayed() const { return turnsPlayed_; }
    // Prompts the bot met and did not know (it hangs up on the first).
    int unknownPrompts() const { return unknownPrompts_; }
    // The longest time from a key handed to the door until it asked for the
    // next one: the screen in answer was written and the door waited again.
    double longestAnswerSeconds() const { return longestAnswer_; }

private:
    std::string Decide();
    std::string DecideEditor();
    std::string DecideCovert(const std::string& t, const std::string& last);
    [[noreturn]] void Unknown();
    void FlushCovert();
    void NoteEvents();
    std::uint32_t Roll(std::uint32_t n);
    void Log(const std::string& line) { AppendLog(plan_.logPath, line); }
    std::string YesNo(const std::string& question);

    BotPlan plan_;
    std::uint64_t rng_;
    std::string screen_;      // what the door wrote since the last answer
    std::string lastScreen_;  // the screen answered last, and the answer
    std::string queue_;
    std::size_t queuePos_ = 0;
    bool inEscape_ = false;
    int unknownPrompts_ = 0;
    long keys_ = 0;
    double keyGivenAt_ = 0;
    double longestAnswer_ = 0;

    std::string gangName_;  // once known
    std::string proposedName_;
    int nameTries_ = 0;
    int turnsPlayed_ = 0;
    bool played_ = false;
    bool mailDone_ = false;
    bool specialDone_ = false;  // this turn
    bool transferDone_ = false;
    int transferMenuVisits_ = 0;
    bool composing_ = false;
    int mailLines_ = 0;
    std::string pendingSubject_;
    std::string pendingTo_;
    std::int64_t pendingAmount_ = -1;
    bool pendingSpies_ = false;
    int mailCount_ = 0;

    bool covertDone_ = false;  // this turn
    long pendingHire_ = -1;    // typed at the hiring prompt
    long unsavedUsed_ = 0;     // spies used since the gang was last stored
    long unsavedHired_ = 0;
    std::vector<std::string> reportsShown_;  // attackers of reports being read

    int editMoves_ = 0;
    bool gangEdited_ = false;
    bool playerDone_ = false;
    int configStep_ = 0;  // 0 bank name, 1 weapons, 2 protection, 3 done
};

}  // namespace kvstress
