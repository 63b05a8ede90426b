/*
 * Runs the LAWS rocket attack and the chemical attack, from the check that the gang holds a weapon
 * to the report on each shot. Both open the gang file, have a target chosen, read the rival, ask
 * how many weapons to send, let the battle rules decide the outcome, write the rival back and only
 * then show hits and totals. The session carries both gangs from step to step, while one
 * battlefield object does the rival's read and write.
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

constexpr std::int32_t kMostWeaponsPerAttack = 5;

Rule LawsRule() { return {Repeat("\xC4", 33), Repeat("-", 33)}; }
Rule ChemicalRule() { return {Repeat("\xC4", 30), Repeat("=", 30)}; }

// Both attacks ask for the target until a gang is named, and for the
// weapons without a default.
TargetPrompt WeaponTarget(std::vector<Piece> lead, Piece unknown) {
    TargetPrompt p;
    p.lead = std::move(lead);
    p.count = palette::kBrightYellow;
    p.close = "] ";
    p.limit = 3;
    p.wide = true;
    // The order matters, since the first broken rule decides the reply: a number above the gangs
    // on file gets the message, while an empty slot or an answer that is no number brings the
    // question back without a word. Neither rule ends the attack.
    p.rules = {{TargetCheck::AboveGangs, unknown, false}, {TargetCheck::NoGang, {}, false}};
    return p;
}

// Builds the question on how many weapons to send; `ends` tells whether a count that is too high
// closes the attack or brings the question again. Enter alone takes nothing here.
CountPrompt WeaponCount(std::string_view question, std::int32_t held, std::string_view tooMany,
                        std::string_view moreThanHeld, bool ends) {
    CountPrompt p;
    p.question = question;
    p.fallback = CountDefault::None;
    p.typedBreak = TypedBreak::None;
    p.wide = true;
    // The cap per attack is tested before the holding. A gang with 3 weapons that types 6 is told
    // about the cap; one that types 4 passes the cap and is told it holds too few.
    p.limits = {{kMostWeaponsPerAttack, {palette::kBrightRed, tooMany}, ends},
                {held, {palette::kBrightRed, moreThanHeld}, ends}};
    return p;
}

// How one attack shows its weapons' fire and the totals.
struct WeaponScreen {
    Rule rule;
    Piece label;  // before each weapon's number
    // Left unset, the number keeps whatever colour the label turned on.
    std::optional<Color> number = std::nullopt;
    Piece after;
    Color verdict;
    std::string_view hit;
    std::string_view title;
    PlanLine first;
    PlanLine second;
};

// Numbers the shots from 1 in the order they were fired, one line for each entry in the outcome's
// hits, then puts the two totals between a pair of rules.
void ShowWeaponFire(Session& s, const WeaponOutcome& o, const WeaponScreen& w) {
    std::int32_t i = 0;
    for (const bool hit : o.hits) {
        NewLine(s);
        SendPieces(s, {w.label});
        if (w.number) SetColor(s, *w.number);
        SendNumber(s, ++i);
        SendPieces(s, {w.after});
        SendLine(s, w.verdict, hit ? w.hit : "Missed!");
    }
    SetColor(s, palette::kRule);
    SendRule(s, w.rule);
    SendLine(s, palette::kBrightWhite, w.title);
    NewLine(s);
    for (const PlanLine& line : {w.first, w.second}) {
        ReportLine(s, line.label, line.count, line.color);
    }
    SetColor(s, palette::kRule);
    SendRule(s, w.rule);
}

}  // namespace

void LawsAttack(Session& s) {
    const GangRecord& me = s.currentGang;
    if (me.lawsRockets < 1) {
        NewLine(s);
        SendLine(s, palette::kPlainText, "You do not have any LAWS rockets!");
        NewLine(s);
        return;
    }
    // Opened before the question, so ChooseTarget finds the field filled and goes on using it. The
    // same object must live until WriteRival.
    std::optional<Battlefield> field(std::in_place, s);
    const auto target = ChooseTarget(s,
                                     WeaponTarget({{palette::kPlainText, kApcTarget},
                                                   {palette::kBrightBlue, "["},
                                                   {palette::kBrightRed, "1 -"}},
                                                  {palette::kPlainText, "That Gang does not exist!"}),
                                     field);
    // The rival has to be read before the battle, which takes its figures from s.rivalGang.
    if (!target || !field->ReadRival(*target)) return;
    const auto rockets =
        AskForces(s,
                  WeaponCount(kSendRockets, me.lawsRockets, "You cannot send more than 5 LAWS Rockets/Attack!",
                              "You Don't have that many LAWS Rockets!", false),
                  me.lawsRockets);
    if (!rockets) return;

    NewLine(s);
    SetColor(s, palette::kRule);
    SendRule(s, LawsRule());
    SendLine(s, palette::kHeading, "          LAWS Attack!");
    NewLine(s);
    RandomDice dice(s.random, s.io);
    const WeaponOutcome o = LawsBattle(s.currentGang, s.rivalGang, *rockets, dice);
    // WriteRival is given no record, so the changed rival must be in the session before it is
    // called.
    s.rivalGang = o.after.rival;
    // When the write is refused the attack ends here, and no hits are reported that the file does
    // not hold.
    if (!field->WriteRival()) return;
    ShowWeaponFire(s, o,
                   {.rule = LawsRule(),
                    .label = {palette::kPlainText, "LAWS Rocket #"},
                    .after = {std::nullopt, " : "},
                    .verdict = palette::kBrightCyan,
                    .hit = "HIT!",
                    .title = "      Total Devastation:",
                    .first = {"Enemy Grunts Killed : ", o.killedGrunts, palette::kFigure},
                    .second = {"Enemy HQ Damage (%) : ", o.damageHQ, palette::kFigure}});
    NewLine(s);
    NewLine(s);
}

// Takes the course of LawsAttack, but a count that is too high ends this attack instead of being
// asked again, and the losses fall on henchmen and policemen, not on grunts and headquarters.
void ChemicalAttack(Session& s) {
    const GangRecord& me = s.currentGang;
    NewLine(s);
    if (me.chemicalWeapons < 1) {
        NewLine(s);
        SendLine(s, palette::kBrightCyan, "You Don't have any Chemical Weapons!");
        NewLine(s);
        return;
    }
    std::optional<Battlefield> field(std::in_place, s);
    const auto target =
        ChooseTarget(s,
                     WeaponTarget({{palette::kPlainText, kGuerrillaTarget}, {palette::kBrightBlue, "[ 1 - "}},
                                  {palette::kBrightYellow, "I don't recognize that Gang...."}),
                     field);
    if (!target || !field->ReadRival(*target)) return;
    CountPrompt weapons =
        WeaponCount(kFireChemicals, me.chemicalWeapons, "You cannot send more than 5 Chemical Weapons!",
                    "You Don't have that many Chemical Weapons!", true);
    weapons.questionColor.reset();  // the prompt's own 1;34 stays on
    const auto fired = AskForces(s, weapons, me.chemicalWeapons);
    if (!fired) return;

    NewLine(s);
    SendText(s, palette::kPlainText, "Firing ");
    SendNumber(s, palette::kFigure, *fired);
    SendLine(s, palette::kPlainText, " Chemical Weapons.........");
    SetColor(s, palette::kRule);
    SendRule(s, ChemicalRule());
    SendLine(s, palette::kHeading, "   Chemical Attack Results");
    NewLine(s);
    RandomDice dice(s.random, s.io);
    // The battle works on copies; the session's rival changes only with the assignment that
    // follows.
    const WeaponOutcome o = ChemicalBattle(s.currentGang, s.rivalGang, *fired, dice);
    s.rivalGang = o.after.rival;
    if (!field->WriteRival()) return;
    ShowWeaponFire(s, o,
                   {.rule = ChemicalRule(),
                    .label = {palette::kPlainText, "Weapon #"},
                    .number = palette::kBrightBlue,
                    .after = {palette::kPlainText, ":"},
                    .verdict = palette::kBrightYellow,
                    .hit = "Hit!",
                    .title = "     Total Devastation",
                    .first = {"Enemy Henchmen Killed : ", o.killedHenchmen, palette::kFigure},
                    .second = {"Enemy Policemen Killed: ", o.killedPolice, palette::kFigure}});
    NewLine(s);
    NewLine(s);
}

}  // namespace kv
