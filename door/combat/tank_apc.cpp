/*
 * Runs the tank and APC attacks from the first question to the last report line, leaving the dice
 * and the casualties to the rules. Both follow one path: choose a rival and load its record, check
 * that the player owns the vehicles, ask for the forces, confirm the plan, fight, write, then show
 * the result. The outcome carries both gangs' new records, which replace the session's copies and
 * are written before a casualty is shown. A declined prompt or plan returns before the battle is
 * fought.
 */
#include <optional>
#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/combat/prompts.h"
#include "door/combat/rules.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"

namespace kv {

using namespace battle;

namespace {

// The first string draws with code page 437's line characters, the second with plain ASCII; both
// are 28 wide, so either form frames the same report.
Rule TankRule() { return {Repeat("\xC4", 28), Repeat("-", 28)}; }
Rule ApcPlanRule() { return {Repeat("\xC4", 36), Repeat("-", 36)}; }
// The first form is 31 characters wide: a single-line end, 29 double-line characters and the other
// end.
Rule ApcSummaryRule() { return {"\xC4" + Repeat("\xCD", 29) + "\xC4", "-=============================-"}; }

// Asked until a gang is named; the gang file is reopened for every new
// question.
TargetPrompt TankTarget() {
    TargetPrompt p;
    // The lead stops after the dash and the close begins with the bracket, so the upper bound,
    // coloured by count, falls between them: [1 - 12] for a bound of 12.
    p.lead = {{palette::kPlainText, kTankTarget},
              {palette::kBrightBlue, "["},
              {palette::kBrightYellow, "1"},
              {palette::kBrightBlue, " - "}};
    p.count = palette::kBrightYellow;
    p.close = "] ";
    p.wide = true;
    p.reopen = true;
    p.rules = {{TargetCheck::OwnGang, {palette::kBrightRed, "Why would you attack yourself?!"}, true},
               {TargetCheck::AboveGangs, {std::nullopt, "There aren't that many Gangs!"}, true},
               {TargetCheck::NoGang, {}, false}};
    return p;
}

TargetPrompt ApcTarget() {
    TargetPrompt p;
    p.lead = {{palette::kPlainText, kApcTarget}, {palette::kBrightBlue, "[1 - "}, {palette::kBrightYellow, ""}};
    p.count = palette::kBrightYellow;
    p.close = " ]";
    p.reopen = true;
    // The own-gang and above-count checks of the tank prompt, with their messages, are not part of
    // this one.
    p.rules = {{TargetCheck::NoGang, {}, false}};
    return p;
}

CountPrompt TankCount(std::string_view question, std::string_view refusal) {
    CountPrompt p;
    p.question = question;
    p.wide = true;
    // The refusal arrives as a view; the callers pass string literals, so the text outlives the
    // prompt.
    p.overHeld = Piece{std::nullopt, refusal};
    return p;
}

// A negative count would hand the rival men instead of killing them.
CountPrompt ApcCount(std::string_view question, std::string_view refusal) {
    CountPrompt p;
    p.question = question;
    p.refuseNegative = true;
    p.overHeld = Piece{std::nullopt, refusal};
    return p;
}

// Prints the shots in firing order, then the totals as the outcome holds them. Nothing is added up
// here, so a change to how damage counts belongs in TankBattle.
void ShowTankFire(Session& s, const TankOutcome& o) {
    const std::string indent(25, ' ');
    std::int32_t i = 0;
    for (const TankShot& shot : o.shots) {
        SendText(s, palette::kPlainText, "Mobilizing Tank #");
        // Counted before the hit test, so a miss uses up a number too: hit, miss, hit prints as
        // tanks 1, 2 and 3.
        SendNumber(s, palette::kFigure, ++i);
        SendText(s, ".......");
        if (!shot.hit) {
            SendLine(s, palette::kBrightCyan, "Unsuccessfull!");
            continue;
        }
        SendLine(s, palette::kBrightCyan, "Success!         Damage :");
        SendText(s, indent);
        SendNumber(s, palette::kBrightYellow, shot.damage);
        SendLine(s, " % HQ Destroyed!");
        SendText(s, indent);
        // No colour is passed from here on, so the rest of this shot stays in the yellow set with
        // the damage.
        SendNumber(s, shot.killedGrunts);
        SendLine(s, " Enemy Grunts Killed!");
        SendText(s, indent);
        SendNumber(s, shot.killedHenchmen);
        SendLine(s, " Enemy Henchmen Killed!");
    }
    NewLine(s);
    SetColor(s, palette::kRule);
    SendRule(s, TankRule());
    ReportLine(s, "Total Grunts Killed     :", o.totalGrunts, palette::kFigure);
    ReportLine(s, "Total HeadQuarter Damage:", o.totalHQ, palette::kFigure);
    ReportLine(s, "Total Henchmen Killed   :", o.totalHenchmen, palette::kFigure);
}

void ShowApcSummary(Session& s, const ApcOutcome& o) {
    NewLine(s);
    SetColor(s, palette::kBrightRed);
    SendRule(s, ApcSummaryRule());
    SendLine(s, palette::kHeading, "        Attack Summary");
    NewLine(s);
    ReportLine(s, "Enemy BodyGuards Killed : ", o.killedGuards, palette::kGreen);
    ReportLine(s, "Enemy Lawyers Killed    : ", o.killedLawyers, palette::kGreen);
    ReportLine(s, "Enemy Accountants Killed: ", o.killedAccountants, palette::kGreen);
    ReportLine(s, "Enemy Policemen Killed  : ", o.killedPolice, palette::kGreen);
    // The rival's losses above are green; the player's own, from here, are yellow.
    ReportLine(s, "Your Grunts Lost        : ", o.lostGrunts, palette::kBrightYellow);
    ReportLine(s, "Your APCs Lost          : ", o.lostApcs, palette::kBrightYellow);
    NewLine(s);
    SetColor(s, palette::kBrightRed);
    SendRule(s, ApcSummaryRule());
    NewLine(s);
}

// Both records are written before the outcome is shown; false when the
// rival's write was refused (the caller has been told).
bool WriteBoth(Session& s, Battlefield& field, const Records& after) {
    // The write calls below take no record, so the session has to hold the new ones first.
    s.currentGang = after.player;
    s.rivalGang = after.rival;
    // The rival goes first: a refused write stops here, before the player's record is written with
    // the cost of the attack.
    if (!field.WriteRival()) return false;
    field.WritePlayer();
    return true;
}

}  // namespace

void TankAttack(Session& s) {
    std::optional<Battlefield> field;
    const auto target = ChooseTarget(s, TankTarget(), field);
    // ChooseTarget fills field, which starts empty; target is tested first so that field is not
    // dereferenced when no gang was chosen.
    if (!target || !field->ReadRival(*target)) return;
    NewLine(s);
    SetColor(s, palette::kPlainText);
    // A reference, not a copy: WriteBoth overwrites the record behind it, so it is read only
    // before the battle, for the limits.
    const GangRecord& me = s.currentGang;
    if (me.tanks == 0) {
        SendLine(s, "You Don't have any Tanks to attack with!");
        NewLine(s);
        return;
    }
    const auto tanks = AskForces(s, TankCount(kSendTanks, "You don't have that many Tanks!"), me.tanks);
    if (!tanks) return;
    CountPrompt drivers = TankCount(kSendGrunts, "You Don't have that many Grunts!");
    drivers.noneMessage = "You Don't have any grunts to drive the Tanks!";
    // This count feeds the plan's total only; TankBattle is not given it.
    const auto grunts = AskForces(s, drivers, me.grunts);
    if (!grunts) return;
    // With 5 tanks and 10 grunts the total line shows 15.
    if (!ConfirmPlan(s, {.rule = TankRule(),
                         .title = "      TANK Attack Plan",
                         .lines = {{"TANKS Mobilized For Attack   : ", *tanks, palette::kFigure},
                                   {"Grunts Mobilized For Attack  : ", *grunts, palette::kFigure},
                                   {"Total Mobilization For Attack: ", Add32(*tanks, *grunts), palette::kBrightRed}},
                         .ruleColorFirst = true,
                         .question = kMobilize}))
        return;

    NewLine(s);
    SendLine(s, palette::kBrightRed, "Attacking Now..........");
    SetColor(s, palette::kRule);
    SendRule(s, TankRule());
    SetColor(s, palette::kPlainText);
    RandomDice dice(s.random, s.io);
    const TankOutcome o = TankBattle(s.currentGang, s.rivalGang, *tanks, dice);
    if (!WriteBoth(s, *field, o.after)) return;
    ShowTankFire(s, o);
}

void ApcAttack(Session& s) {
    std::optional<Battlefield> field;
    const auto target = ChooseTarget(s, ApcTarget(), field);
    if (!target || !field->ReadRival(*target)) return;
    NewLine(s);
    SetColor(s, palette::kPlainText);
    const GangRecord& me = s.currentGang;
    if (me.apcs == 0) {
        SendLine(s, "You Don't have any Armored Personnel Carriers!!");
        NewLine(s);
        PressEnter(s);
        return;
    }
    CountPrompt carriers = ApcCount(kSendApcs, "You Don't have that many APC's!");
    carriers.cyanAnswer = true;
    carriers.lineBeforeDefault = true;
    const auto apcs = AskForces(s, carriers, me.apcs);
    if (!apcs) return;
    CountPrompt riders = ApcCount(kSendGrunts, "You Don't have that many Grunts!");
    riders.before = palette::kPlainText;
    const auto grunts = AskForces(s, riders, me.grunts);
    if (!grunts) return;
    // Designated initializers must follow the order in which the members are declared, so a new
    // setting has to be slotted in, not just appended.
    if (!ConfirmPlan(s, {.rule = ApcPlanRule(),
                         .title = "          Attack Summary",
                         .breakUnderTitle = false,
                         .lines = {{"Armored Personnel Carriers  : ", *apcs, palette::kFigure},
                                   {"Mobilized Grunts w/APCs     : ", *grunts, palette::kFigure},
                                   {"Total Mobilization          : ", Add32(*apcs, *grunts), palette::kFigure}},
                         .question = kMobilize}))
        return;

    RandomDice dice(s.random, s.io);
    const ApcOutcome o = ApcBattle(s.currentGang, s.rivalGang, *apcs, *grunts, dice);
    // The result is kept instead of returning at once, so the pause below follows a refused write
    // as well as a shown summary.
    const bool written = WriteBoth(s, *field, o.after);
    if (written) ShowApcSummary(s, o);
    PressEnter(s);
}

}  // namespace kv
