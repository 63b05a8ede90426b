#include <optional>
#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/combat/prompts.h"
#include "door/combat/rules.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

using namespace battle;

namespace {

Rule TankRule() { return {Repeat("\xC4", 28), Repeat("-", 28)}; }
Rule ApcPlanRule() { return {Repeat("\xC4", 36), Repeat("-", 36)}; }
Rule ApcSummaryRule() { return {"\xC4" + Repeat("\xCD", 29) + "\xC4", "-=============================-"}; }

// Asked until a gang is named; the gang file is reopened for every new
// question.
TargetPrompt TankTarget() {
    TargetPrompt p;
    p.lead = {{Color{0, 37}, "Which Gang to Attack? "},
              {Color{1, 34}, "["},
              {Color{1, 33}, "1"},
              {Color{1, 34}, " - "}};
    p.count = {1, 33};
    p.close = "] ";
    p.wide = true;
    p.reopen = true;
    p.rules = {{TargetCheck::OwnGang, {Color{1, 31}, "Why would you attack yourself?!"}, true},
               {TargetCheck::AboveGangs, {std::nullopt, "There aren't that many Gangs!"}, true},
               {TargetCheck::NoGang, {}, false}};
    return p;
}

TargetPrompt ApcTarget() {
    TargetPrompt p;
    p.lead = {{Color{0, 37}, "Which Gang To Attack? "}, {Color{1, 34}, "[1 - "}, {Color{1, 33}, ""}};
    p.count = {1, 33};
    p.close = " ]";
    p.reopen = true;
    p.rules = {{TargetCheck::NoGang, {}, false}};
    return p;
}

CountPrompt TankCount(std::string_view question, std::string_view refusal) {
    CountPrompt p;
    p.question = question;
    p.wide = true;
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

void ShowTankFire(Session& s, const TankOutcome& o) {
    const std::string indent(25, ' ');
    std::int32_t i = 0;
    for (const TankShot& shot : o.shots) {
        SendText(s, {0, 37}, "Mobilizing Tank #");
        SendNumber(s, {1, 36}, ++i);
        SendText(s, ".......");
        if (!shot.hit) {
            SendLine(s, {1, 36}, "Unsuccessfull!");
            continue;
        }
        SendLine(s, {1, 36}, "Success!         Damage :");
        SendText(s, indent);
        SendNumber(s, {1, 33}, shot.damage);
        SendLine(s, " % HQ Destroyed!");
        SendText(s, indent);
        SendNumber(s, shot.killedGrunts);
        SendLine(s, " Enemy Grunts Killed!");
        SendText(s, indent);
        SendNumber(s, shot.killedHenchmen);
        SendLine(s, " Enemy Henchmen Killed!");
    }
    NewLine(s);
    SetColor(s, 1, 34);
    SendRule(s, TankRule());
    ReportLine(s, "Total Grunts Killed     :", o.totalGrunts, 1, 36);
    ReportLine(s, "Total HeadQuarter Damage:", o.totalHQ, 1, 36);
    ReportLine(s, "Total Henchmen Killed   :", o.totalHenchmen, 1, 36);
}

void ShowApcSummary(Session& s, const ApcOutcome& o) {
    NewLine(s);
    SetColor(s, 1, 31);
    SendRule(s, ApcSummaryRule());
    SendLine(s, {1, 37}, "        Attack Summary");
    NewLine(s);
    ReportLine(s, "Enemy BodyGuards Killed : ", o.killedGuards, 0, 32);
    ReportLine(s, "Enemy Lawyers Killed    : ", o.killedLawyers, 0, 32);
    ReportLine(s, "Enemy Accountants Killed: ", o.killedAccountants, 0, 32);
    ReportLine(s, "Enemy Policemen Killed  : ", o.killedPolice, 0, 32);
    ReportLine(s, "Your Grunts Lost        : ", o.lostGrunts, 1, 33);
    ReportLine(s, "Your APCs Lost          : ", o.lostApcs, 1, 33);
    NewLine(s);
    SetColor(s, 1, 31);
    SendRule(s, ApcSummaryRule());
    NewLine(s);
}

// Both records are written before the outcome is shown; false when the
// rival's write was refused (the caller has been told).
bool WriteBoth(Session& s, Battlefield& field, const Records& after) {
    s.currentGang = after.player;
    s.rivalGang = after.rival;
    if (!field.WriteRival()) return false;
    field.WritePlayer();
    return true;
}

}  // namespace

void TankAttack(Session& s) {
    std::optional<Battlefield> field;
    const auto target = ChooseTarget(s, TankTarget(), field);
    if (!target || !field->ReadRival(*target)) return;
    NewLine(s);
    SetColor(s, 0, 37);
    const GangRecord& me = s.currentGang;
    if (me.tanks == 0) {
        SendLine(s, "You Don't have any Tanks to attack with!");
        NewLine(s);
        return;
    }
    const auto tanks = AskForces(s, TankCount("How Many Tanks to Send? ", "You don't have that many Tanks!"), me.tanks);
    if (!tanks) return;
    CountPrompt drivers = TankCount("Send How Many Grunts? ", "You Don't have that many Grunts!");
    drivers.noneMessage = "You Don't have any grunts to drive the Tanks!";
    const auto grunts = AskForces(s, drivers, me.grunts);
    if (!grunts) return;
    if (!ConfirmPlan(s, {.rule = TankRule(),
                         .title = "      TANK Attack Plan",
                         .lines = {{"TANKS Mobilized For Attack   : ", *tanks, {1, 36}},
                                   {"Grunts Mobilized For Attack  : ", *grunts, {1, 36}},
                                   {"Total Mobilization For Attack: ", Add32(*tanks, *grunts), {1, 31}}},
                         .ruleColorFirst = true,
                         .question = "Mobilize this Attack? "}))
        return;

    NewLine(s);
    SendLine(s, {1, 31}, "Attacking Now..........");
    SetColor(s, 1, 34);
    SendRule(s, TankRule());
    SetColor(s, 0, 37);
    SessionDice dice(s);
    const TankOutcome o = TankBattle(s.currentGang, s.rivalGang, *tanks, dice);
    if (!WriteBoth(s, *field, o.after)) return;
    ShowTankFire(s, o);
}

void ApcAttack(Session& s) {
    std::optional<Battlefield> field;
    const auto target = ChooseTarget(s, ApcTarget(), field);
    if (!target || !field->ReadRival(*target)) return;
    NewLine(s);
    SetColor(s, 0, 37);
    const GangRecord& me = s.currentGang;
    if (me.apcs == 0) {
        SendLine(s, "You Don't have any Armored Personnel Carriers!!");
        NewLine(s);
        PressEnter(s);
        return;
    }
    CountPrompt carriers = ApcCount("How Many APCs to send? ", "You Don't have that many APC's!");
    carriers.cyanAnswer = true;
    carriers.lineBeforeDefault = true;
    const auto apcs = AskForces(s, carriers, me.apcs);
    if (!apcs) return;
    CountPrompt riders = ApcCount("Send How Many Grunts? ", "You Don't have that many Grunts!");
    riders.before = Color{0, 37};
    const auto grunts = AskForces(s, riders, me.grunts);
    if (!grunts) return;
    if (!ConfirmPlan(s, {.rule = ApcPlanRule(),
                         .title = "          Attack Summary",
                         .breakUnderTitle = false,
                         .lines = {{"Armored Personnel Carriers  : ", *apcs, {1, 36}},
                                   {"Mobilized Grunts w/APCs     : ", *grunts, {1, 36}},
                                   {"Total Mobilization          : ", Add32(*apcs, *grunts), {1, 36}}},
                         .question = "Mobilize this Attack? "}))
        return;

    SessionDice dice(s);
    const ApcOutcome o = ApcBattle(s.currentGang, s.rivalGang, *apcs, *grunts, dice);
    const bool written = WriteBoth(s, *field, o.after);
    if (written) ShowApcSummary(s, o);
    PressEnter(s);
}

}  // namespace kv
