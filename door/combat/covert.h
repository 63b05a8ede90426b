#pragma once
// The covert operations menu, one row per operation. Every operation on a
// rival runs one course from its row: the spy it needs, the gang number,
// the row's checks in its order, the rival read, the dice and the rival
// written when the outcome says so. A new operation is its row and its
// outcome.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/combat/prompts.h"
#include "door/combat/rules.h"

namespace kv::covert {

// Where an operation that ends at an alarm turns the colour back to 0;37.
enum class White { None, BeforeBreak, AfterBreak };

// How an operation is refused: silently, with a blinking alarm between
// blank lines, or with a line in 1;36 between them.
struct Refusal {
    enum class Kind { Silent, Alarm, Line };
    Kind kind = Kind::Silent;
    std::string_view text{};
    White white = White::None;
};

struct Check {
    battle::TargetCheck check{};
    Refusal refusal{};
};

// What an operation's dice did: both gangs after it, whether the rival's
// record is written, and what is shown once it is (nothing when the write
// was refused).
struct Deed {
    battle::Records after{};
    bool writesRival = false;
    std::function<void(Session&)> show{};
};

struct Operation {
    char key{};
    std::string_view label{};     // after the key on the menu
    std::string_view question{};  // the count to hire, or the gang to act on
    // An operation on a rival; hiring has none of what follows. The outcome
    // runs once the rival is read; nullopt when it ends before the dice.
    std::optional<Deed> (*outcome)(Session&, battle::Dice&) = nullptr;
    Refusal noSpies{};
    bool cyanAnswer = false;  // the gang number typed in 1;36
    std::vector<Check> checks{};
    std::string_view sending{};  // in 0;37 after a blank line; none when empty
    bool sendsBeforeRead = false;
};

std::span<const Operation> Operations();
// The keys the menu's prompt offers ("1-4,<ENTER>").
std::string MenuKeys();

// Texts of the operations' outcomes.
inline constexpr std::string_view kBribeQuestion = "How Much to Send as a bribe? ";
inline constexpr std::string_view kSpyReturned = "SUCCESS!!";
inline constexpr std::string_view kSpyCaught = "Your Spy was caught and drawn and quartered..";
inline constexpr std::string_view kBribeAccepted = "They Have Accepted Your Offer!!!";
inline constexpr std::string_view kBribeRefused = "They refused your offer, and took your money!!";
inline constexpr std::string_view kTooManySpies = "You Can't Buy That Many!!";
inline constexpr std::string_view kNoSpiesBelowNone = "You Can't Buy Less Than No Spies!!";

// The mail a failed operation sends its victim.
inline constexpr std::string_view kReportFrom = "VELDRAN Software via Korvash mailer v1.2a";
inline constexpr std::string_view kReportSubject = "Failed Covert Operations";
inline constexpr std::string_view kSpiedBy = "The Attempt Was Made By - ";        // and the attacker
inline constexpr std::string_view kBribedBy = " attempted to Bribe your Grunts";  // after the attacker

}  // namespace kv::covert
