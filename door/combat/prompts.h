#pragma once
// The two questions every attack asks: which gang, and how many. Each attack
// describes its own words, colours and checks; the asking is done here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/combat/battle.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"

namespace kv::battle {

// The attack phase menu's keys, with the special attacks and without.
inline constexpr std::string_view kAttackKeys = "1-6,Q";
inline constexpr std::string_view kPlainAttackKeys = "1-2,Q";

// The words the attacks ask with. Each attack's screens send these; the
// scripted callers of the stress tests know the attacks by them.
inline constexpr std::string_view kConventionalTarget = "Who Do you Want To Attack? ";
inline constexpr std::string_view kGuerrillaTarget = "Attack Which Gang? ";  // the chemical attack's too
inline constexpr std::string_view kTankTarget = "Which Gang to Attack? ";
inline constexpr std::string_view kApcTarget = "Which Gang To Attack? ";  // the LAWS attack's too
inline constexpr std::string_view kSendGrunts = "Send How Many Grunts? ";
inline constexpr std::string_view kConventionalHenchmen = "How Many Henchmen to Send? ";
inline constexpr std::string_view kSendHenchmen = "Send How Many Henchmen? ";
inline constexpr std::string_view kSendHitMen = "Send How Many Hit-Men? ";
inline constexpr std::string_view kSendTanks = "How Many Tanks to Send? ";
inline constexpr std::string_view kSendApcs = "How Many APCs to send? ";
inline constexpr std::string_view kSendRockets = "Send How Many LAWS Rockets? ";
inline constexpr std::string_view kFireChemicals = "Fire how many Chemical Weapons? ";
inline constexpr std::string_view kForceQuestions[] = {kSendGrunts,   kConventionalHenchmen,
                                                       kSendHenchmen, kSendHitMen,
                                                       kSendTanks,    kSendApcs,
                                                       kSendRockets,  kFireChemicals};
inline constexpr std::string_view kConventionalConfirm = "Dou you want to go through with it? ";
inline constexpr std::string_view kMobilize = "Mobilize this Attack? ";

// A text, in its colour when it has one (the colour is sent even when it is
// already on); an empty text sends the colour alone.
struct Piece {
    std::optional<Color> color;
    std::string_view text;
};

// Sends the pieces in order.
void SendPieces(Session& s, const std::vector<Piece>& pieces);
// A refusal: a line between two blank ones.
void Refuse(Session& s, const Piece& message);

// What a target prompt checks, in the attack's own order.
enum class TargetCheck {
    AboveGangs,  // a number above the gangs on file
    OwnGang,     // the caller's own gang number
    NoGang,      // not a number, or no gang's slot
    NotNumber,   // not a number
};
struct TargetRule {
    TargetCheck check;
    Piece message;      // none shown when the text is empty
    bool ends = false;  // the attack ends; otherwise the question comes again
};
struct TargetPrompt {
    std::vector<Piece> lead;  // sent before the gang file is opened
    std::vector<Piece> tail;  // sent after it
    Color count;              // the number of gangs
    std::string_view close;   // in 1;34
    std::optional<Color> answer;
    int limit = 0;        // keys read; 0 for the digits of the count
    bool wide = false;    // the number is kept in 32 bits, not 16
    bool reopen = false;  // the gang file is opened again for each question
    std::vector<TargetRule> rules;
};
// Asks until a gang passes the rules: its number, the gang file open in
// `field`; nullopt when a rule ended the attack.
std::optional<std::int32_t> ChooseTarget(Session& s, const TargetPrompt& p, std::optional<Battlefield>& field);

// Where a count prompt puts its line break after a typed answer.
enum class TypedBreak {
    BeforeChecks,  // as soon as it is read
    OnceTaken,     // only once the count is taken
    None,
};
// What Enter alone takes.
enum class CountDefault {
    None,    // nothing: asked again
    Held,    // what the gang holds
    Held16,  // that in 16 bits
};
// A count above `limit` is refused with the message; the question comes
// again unless the attack `ends`.
struct CountLimit {
    std::int32_t limit;
    Piece message;
    bool ends;
};
struct CountPrompt {
    std::string_view question;
    std::optional<Color> questionColor = palette::kPlainText;
    std::optional<Color> before;   // sent ahead of the question
    bool cyanAnswer = false;       // the answer typed in 1;36
    std::string_view noneMessage;  // the attack ends with it while the gang holds none
    CountDefault fallback = CountDefault::Held;
    bool lineBeforeDefault = false;  // the default shown on a line of its own
    TypedBreak typedBreak = TypedBreak::BeforeChecks;
    bool wide = false;  // a typed count is kept in 32 bits, not 16
    // Only counts from 0 to what the gang holds are sent (the default too);
    // others are asked again.
    bool mustSend = false;
    bool echoTyped = false;  // a typed count shown again on its own line
    // A negative typed count asked again after a line break.
    bool refuseNegative = false;
    // More than the gang holds: the attack ends with the message. With
    // `typedOnly` only a number typed counts, and a holding below none
    // counts as none; otherwise the count kept is compared.
    std::optional<Piece> overHeld;
    bool typedOnly = false;
    std::vector<CountLimit> limits;
};
// Asks until a count is taken; nullopt when the attack ends.
std::optional<std::int32_t> AskForces(Session& s, const CountPrompt& p, std::int32_t held);

// A separator in its box-drawing and its plain form.
struct Rule {
    std::string ansi;
    std::string plain;
};
void SendRule(Session& s, const Rule& rule);

// The plan shown before an attack is launched, and the question that
// launches it.
struct PlanLine {
    std::string_view label;
    std::int32_t count;
    Color color;
};
struct Plan {
    Rule rule;
    std::string_view title;
    bool whiteUnderTitle = false;  // 0;37 before the break under the title
    bool breakUnderTitle = true;
    std::vector<PlanLine> lines;
    bool ruleColorFirst = false;  // 1;34 before the break that ends the lines
    std::string_view question;
};
// True when the caller goes through with it.
bool ConfirmPlan(Session& s, const Plan& plan);

}  // namespace kv::battle
