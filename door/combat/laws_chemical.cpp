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

constexpr std::int32_t kMostWeaponsPerAttack = 5;

Rule LawsRule() { return {Repeat("\xC4", 33), Repeat("-", 33)}; }
Rule ChemicalRule() { return {Repeat("\xC4", 30), Repeat("=", 30)}; }

// Both attacks ask for the target until a gang is named, and for the
// weapons without a default.
TargetPrompt WeaponTarget(std::vector<Piece> lead, Piece unknown) {
    TargetPrompt p;
    p.lead = std::move(lead);
    p.count = {1, 33};
    p.close = "] ";
    p.limit = 3;
    p.wide = true;
    p.rules = {{TargetCheck::AboveGangs, unknown, false}, {TargetCheck::NoGang, {}, false}};
    return p;
}

CountPrompt WeaponCount(std::string_view question, std::int32_t held, std::string_view tooMany,
                        std::string_view moreThanHeld, bool ends) {
    CountPrompt p;
    p.question = question;
    p.fallback = CountDefault::None;
    p.typedBreak = TypedBreak::None;
    p.wide = true;
    p.limits = {{kMostWeaponsPerAttack, {Color{1, 31}, tooMany}, ends}, {held, {Color{1, 31}, moreThanHeld}, ends}};
    return p;
}

// How one attack shows its weapons' fire and the totals.
struct WeaponScreen {
    Rule rule;
    Piece label;  // before each weapon's number
    std::optional<Color> number = std::nullopt;
    Piece after;
    Color verdict;
    std::string_view hit;
    std::string_view title;
    PlanLine first;
    PlanLine second;
};

void ShowWeaponFire(Session& s, const WeaponOutcome& o, const WeaponScreen& w) {
    std::int32_t i = 0;
    for (const bool hit : o.hits) {
        NewLine(s);
        SendPieces(s, {w.label});
        if (w.number) SetColor(s, w.number->attribute, w.number->foreground);
        SendNumber(s, ++i);
        SendPieces(s, {w.after});
        SendLine(s, w.verdict, hit ? w.hit : "Missed!");
    }
    SetColor(s, 1, 34);
    SendRule(s, w.rule);
    SendLine(s, {1, 37}, w.title);
    NewLine(s);
    for (const PlanLine& line : {w.first, w.second}) {
        ReportLine(s, line.label, line.count, line.color.attribute, line.color.foreground);
    }
    SetColor(s, 1, 34);
    SendRule(s, w.rule);
}

}  // namespace

void LawsAttack(Session& s) {
    const GangRecord& me = s.currentGang;
    if (me.lawsRockets < 1) {
        NewLine(s);
        SendLine(s, {0, 37}, "You do not have any LAWS rockets!");
        NewLine(s);
        return;
    }
    std::optional<Battlefield> field(std::in_place, s);
    const auto target = ChooseTarget(s,
                                     WeaponTarget({{Color{0, 37}, "Which Gang To Attack? "},
                                                   {Color{1, 34}, "["},
                                                   {Color{1, 31}, "1 -"}},
                                                  {Color{0, 37}, "That Gang does not exist!"}),
                                     field);
    if (!target || !field->ReadRival(*target)) return;
    const auto rockets = AskForces(s,
                                   WeaponCount("Send How Many LAWS Rockets? ", me.lawsRockets,
                                               "You cannot send more than 5 LAWS Rockets/Attack!",
                                               "You Don't have that many LAWS Rockets!", false),
                                   me.lawsRockets);
    if (!rockets) return;

    NewLine(s);
    SetColor(s, 1, 34);
    SendRule(s, LawsRule());
    SendLine(s, {1, 37}, "          LAWS Attack!");
    NewLine(s);
    SessionDice dice(s);
    const WeaponOutcome o = LawsBattle(s.currentGang, s.rivalGang, *rockets, dice);
    s.rivalGang = o.after.rival;
    if (!field->WriteRival()) return;
    ShowWeaponFire(s, o,
                   {.rule = LawsRule(),
                    .label = {Color{0, 37}, "LAWS Rocket #"},
                    .after = {std::nullopt, " : "},
                    .verdict = {1, 36},
                    .hit = "HIT!",
                    .title = "      Total Devastation:",
                    .first = {"Enemy Grunts Killed : ", o.killedGrunts, {1, 36}},
                    .second = {"Enemy HQ Damage (%) : ", o.damageHQ, {1, 36}}});
    NewLine(s);
    NewLine(s);
}

void ChemicalAttack(Session& s) {
    const GangRecord& me = s.currentGang;
    NewLine(s);
    if (me.chemicalWeapons < 1) {
        NewLine(s);
        SendLine(s, {1, 36}, "You Don't have any Chemical Weapons!");
        NewLine(s);
        return;
    }
    std::optional<Battlefield> field(std::in_place, s);
    const auto target = ChooseTarget(s,
                                     WeaponTarget({{Color{0, 37}, "Attack Which Gang? "}, {Color{1, 34}, "[ 1 - "}},
                                                  {Color{1, 33}, "I don't recognize that Gang...."}),
                                     field);
    if (!target || !field->ReadRival(*target)) return;
    CountPrompt weapons = WeaponCount("Fire how many Chemical Weapons? ", me.chemicalWeapons,
                                      "You cannot send more than 5 Chemical Weapons!",
                                      "You Don't have that many Chemical Weapons!", true);
    weapons.questionColor.reset();  // the prompt's own 1;34 stays on
    const auto fired = AskForces(s, weapons, me.chemicalWeapons);
    if (!fired) return;

    NewLine(s);
    SendText(s, {0, 37}, "Firing ");
    SendNumber(s, {1, 36}, *fired);
    SendLine(s, {0, 37}, " Chemical Weapons.........");
    SetColor(s, 1, 34);
    SendRule(s, ChemicalRule());
    SendLine(s, {1, 37}, "   Chemical Attack Results");
    NewLine(s);
    SessionDice dice(s);
    const WeaponOutcome o = ChemicalBattle(s.currentGang, s.rivalGang, *fired, dice);
    s.rivalGang = o.after.rival;
    if (!field->WriteRival()) return;
    ShowWeaponFire(s, o,
                   {.rule = ChemicalRule(),
                    .label = {Color{0, 37}, "Weapon #"},
                    .number = Color{1, 34},
                    .after = {Color{0, 37}, ":"},
                    .verdict = {1, 33},
                    .hit = "Hit!",
                    .title = "     Total Devastation",
                    .first = {"Enemy Henchmen Killed : ", o.killedHenchmen, {1, 36}},
                    .second = {"Enemy Policemen Killed: ", o.killedPolice, {1, 36}}});
    NewLine(s);
    NewLine(s);
}

}  // namespace kv
