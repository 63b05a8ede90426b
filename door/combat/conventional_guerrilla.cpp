/*
 * Runs the conventional and the guerrilla attack from the first question to the result screen.
 * Each one picks a target, reads the rival, asks for the forces, has the plan confirmed, lets a
 * battle function work out the outcome from the two gang records, and copies that outcome back
 * into the session. A won battle must be written to the gang file before its result is shown, so a
 * failed write ends the attack without a report. Giving up at a question ends it before the
 * battle, with both gangs unchanged.
 */
#include <optional>
#include <string>
#include <string_view>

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

Rule ConventionalRule() { return {">" + Repeat("\xC4", 31) + "<", ">-------------------------------<"}; }
Rule GuerrillaRule() { return {Repeat("\xC4", 32), Repeat("-", 32)}; }

// The checks both attacks make on the typed gang number, in their order.
std::vector<TargetRule> TargetRules(std::string_view ownGang) {
    // The two attacks differ only in the wording for one's own gang. The NoGang check comes last
    // and carries no text of its own.
    return {{TargetCheck::AboveGangs, {std::nullopt, "There aren't that many Gangs!"}, true},
            {TargetCheck::OwnGang, {palette::kBrightRed, ownGang}, true},
            {TargetCheck::NoGang, {}, true}};
}

// More men typed than the gang holds (a holding below none counts as none)
// end the attack; a negative count is only asked again.
CountPrompt ConventionalCount(std::string_view question, std::string_view refusal, bool echoTyped) {
    // Only the grunts question sets echoTyped; the henchmen question passes false.
    CountPrompt p;
    p.question = question;
    p.fallback = CountDefault::Held16;
    p.typedBreak = TypedBreak::OnceTaken;
    p.mustSend = true;
    p.echoTyped = echoTyped;
    p.overHeld = Piece{std::nullopt, refusal};
    p.typedOnly = true;
    return p;
}

// Like the conventional ones, in the colours of the guerrilla screens.
CountPrompt GuerrillaCount(std::string_view question, std::string_view refusal) {
    CountPrompt p;
    p.question = question;
    p.cyanAnswer = true;
    p.mustSend = true;
    p.overHeld = Piece{palette::kBrightBlue, refusal};
    p.typedOnly = true;
    return p;
}

// Finishes the line the caller left open after the number: with the escape note when nobody was
// captured, else with a plain line break. Both branches must end the line, or the next label would
// run on behind it.
void EscapedOrNewLine(Session& s, std::int32_t captured) {
    if (captured == 0) {
        SendLine(s, palette::kRed, "  (Escaped Incarceration)!");
    } else {
        NewLine(s);
    }
}

// Arrests can have been made while one of the two counts is still 0, so each count gets its own
// escape note.
void ShowPoliceCheck(Session& s, const ArrestOutcome& police) {
    NewLine(s);
    SetColor(s, palette::kBlue);
    SendText(s, "Checking Police Band Scanners............");
    if (!police.arrests) {
        SendLine(s, palette::kBrightYellow, "No One Was Arrested!!");
        NewLine(s);
        return;
    }
    SendLine(s, palette::kYellow, "Arrests have been made!!");
    NewLine(s);
    SendText(s, palette::kPlainText, "Grunts Captured    : ");
    SendNumber(s, palette::kFigure, police.capturedGrunts);
    EscapedOrNewLine(s, police.capturedGrunts);
    SendText(s, palette::kPlainText, "Henchmen Captured  : ");
    SendNumber(s, palette::kFigure, police.capturedHenchmen);
    EscapedOrNewLine(s, police.capturedHenchmen);
}

// A failed attack lists the player's own losses, a breach lists the enemy's. The police check
// follows in both cases, because arrests do not depend on the battle having been won.
void ShowConventionalResult(Session& s, const ConventionalOutcome& o) {
    NewLine(s);
    if (!o.breached) {
        SendLine(s, palette::kBrightYellow, "Your Attack Failed!       Losses :");
        SetColor(s, palette::kPlainText);
        ReportLine(s, "Grunts Lost in the Battle   : ", o.lostGrunts, palette::kFigure);
        ReportLine(s, "HenchMen Lost in the Battle : ", o.lostHenchmen, palette::kFigure);
        NewLine(s);
    } else {
        SendLine(s, palette::kBrightYellow, "You managed to breach their defenses!!");
        NewLine(s);
        SendText(s, palette::kPlainText, "Enemy Grunts Killed     : ");
        SendNumberLine(s, palette::kFigure, o.killedGrunts);
        ReportLine(s, "Enemy BodyGuards Killed : ", o.killedGuards, palette::kFigure);
    }
    SetColor(s, palette::kRule);
    SendRule(s, ConventionalRule());
    ShowPoliceCheck(s, o.police);
    SetColor(s, palette::kRule);
    SendRule(s, ConventionalRule());
}

// Starts in the middle of a line: the caller has already sent the "Attack Result" label and set
// bright yellow, which is why the first line here names no colour.
void ShowGuerrillaWin(Session& s, const GuerrillaOutcome& o) {
    SendLine(s, " Successfull Guerilla Attack!");
    ReportLine(s, "Enemy Grunts Killed : ", o.killedGrunts, palette::kFigure);
    SendText(s, palette::kPlainText, "Enemy Headquarters  : ");
    SendNumber(s, palette::kFigure, o.damageHQ);
    SendLine(s, palette::kBrightYellow, " % Destroyed!");
    SendText(s, palette::kPlainText, "Enemy BodyGuards    : ");
    SendNumber(s, palette::kFigure, o.killedGuards);
    SendLine(s, palette::kBrightYellow, " Killed");
    SendText(s, palette::kMagenta, "You Lost            : ");
    SendNumber(s, palette::kFigure, o.lostGrunts);
    SendLine(s, palette::kBrightYellow, " Grunts");
    // 22 blanks, the width of "You Lost" padded up to and including its colon and space, so the
    // henchmen and hitmen figures stand under the grunts figure.
    SendText(s, std::string(22, ' '));
    SendNumber(s, palette::kFigure, o.lostHenchmen);
    SendLine(s, palette::kBrightYellow, " Henchmen");
    SetColor(s, palette::kBrightCyan);
    SendText(s, std::string(22, ' '));
    SendNumber(s, o.lostHitMen);
    SendLine(s, palette::kBrightYellow, " HitMen");
    SendRule(s, GuerrillaRule());
}

void ShowGuerrillaResult(Session& s, const GuerrillaOutcome& o) {
    NewLine(s);
    SendText(s, palette::kPlainText, "Attack Result       :");
    SetColor(s, palette::kBrightYellow);
    if (o.won) {
        ShowGuerrillaWin(s, o);
        return;
    }
    SendLine(s, " Un-Successfull Attack!!");
    SendLine(s, "                      Their Defenses Were Too Powerful!");
    SetColor(s, palette::kPlainText);
    NewLine(s);
    SendText(s, palette::kPlainText, "You Lost ");
    SendNumber(s, palette::kFigure, o.lostGrunts);
    SendText(s, palette::kPlainText, " Grunts, ");
    SendNumber(s, palette::kFigure, o.lostHenchmen);
    SendText(s, palette::kPlainText, " Henchmen, and ");
    SendNumber(s, palette::kFigure, o.lostHitMen);
    SendLine(s, palette::kPlainText, " Hitmen in the Fight!");
    NewLine(s);
    SetColor(s, palette::kRule);
    SendRule(s, GuerrillaRule());
}

}  // namespace

// The player's forces are checked against currentGang as it stands in the session, while the rival
// is a copy taken by ReadRival. The questions therefore run without the gang file being held open.
void ConventionalAttack(Session& s) {
    TargetPrompt prompt;
    prompt.lead = {{palette::kPlainText, ""}};
    prompt.tail = {{std::nullopt, kConventionalTarget}, {palette::kBrightBlue, "["}, {palette::kBrightCyan, "1 - "}};
    prompt.count = palette::kBrightYellow;
    prompt.close = "] ";
    prompt.rules = TargetRules("Why would you attack yourself!?!");
    std::optional<Battlefield> field;
    const auto target = ChooseTarget(s, prompt, field);
    // field starts empty and is used only once a target came back, so ChooseTarget has to have
    // filled it whenever it returns one. A busy gang file ends the attack before any men are asked
    // for.
    if (!target || !field->ReadRival(*target)) return;
    NewLine(s);
    const GangRecord& me = s.currentGang;
    const auto g = AskForces(s, ConventionalCount(kSendGrunts, "You Don't have that many Grunts!", true), me.grunts);
    if (!g) return;
    const auto h = AskForces(s, ConventionalCount(kConventionalHenchmen, "You Don't have that many Henchmen!", false),
                             me.henchmen);
    if (!h) return;
    // The total is display only; the battle gets the two counts separately. With 300 grunts and 50
    // henchmen the plan shows 350.
    if (!ConfirmPlan(s, {.rule = ConventionalRule(),
                         .title = "      Attack Plan",
                         .lines = {{" Grunts Mobilized   : ", *g, palette::kFigure},
                                   {" HenchMen Mobilized : ", *h, palette::kFigure},
                                   {" Total Forces       : ", Add32(*g, *h), palette::kFigure}},
                         .question = kConventionalConfirm}))
        return;

    NewLine(s);
    SendLine(s, palette::kBrightRed, "Attack Results!.............");
    NewLine(s);
    RandomDice dice(s.random, s.io);
    // The battle returns changed copies of both gangs. They go into the session before WriteRival,
    // since that writes what the session holds.
    const ConventionalOutcome o = ConventionalBattle(s.currentGang, s.rivalGang, *g, *h, dice);
    s.currentGang = o.after.player;
    s.rivalGang = o.after.rival;
    // The rival is written only after a breach. When the write fails, WriteRival has put
    // currentGang back, so showing the result would report a battle that had no effect.
    if (o.breached && !field->WriteRival()) {
        PressEnter(s);
        return;
    }
    // Has to stay below the WriteRival test: the return there keeps a rolled-back attack from
    // writing the player again.
    if (o.police.arrests) field->WritePlayer();
    ShowConventionalResult(s, o);
    PressEnter(s);
}

// Works like the conventional attack with hitmen as a third force, and without a police check. A
// missing answer to any of the three questions stops the attack before the plan is shown.
void GuerrillaAttack(Session& s) {
    TargetPrompt prompt;
    prompt.lead = {{palette::kPlainText, kGuerrillaTarget},
                   {palette::kBrightBlue, "["},
                   {palette::kBrightYellow, "1 - "},
                   {palette::kBrightCyan, ""}};
    prompt.count = palette::kBrightCyan;
    prompt.close = "] ";
    prompt.answer = palette::kBrightCyan;
    prompt.rules = TargetRules("Why would you want to attack yourself!?!?");
    std::optional<Battlefield> field;
    const auto target = ChooseTarget(s, prompt, field);
    if (!target || !field->ReadRival(*target)) return;
    const GangRecord& me = s.currentGang;
    const auto g = AskForces(s, GuerrillaCount(kSendGrunts, "You Don't have that many Grunts!"), me.grunts);
    if (!g) return;
    const auto h = AskForces(s, GuerrillaCount(kSendHenchmen, "You Don't have that many Henchmen!"), me.henchmen);
    if (!h) return;
    const auto m = AskForces(s, GuerrillaCount(kSendHitMen, "You Don't have that many Hit-Men!"), me.hitMen);
    if (!m) return;
    // The nested Add32 wraps like the game's other 32-bit sums; 100 grunts, 20 henchmen and 5
    // hitmen show a total of 125.
    if (!ConfirmPlan(s, {.rule = GuerrillaRule(),
                         .title = "        Guerilla Attack",
                         .whiteUnderTitle = true,
                         .lines = {{"Grunts Mobilized    : ", *g, palette::kBrightYellow},
                                   {"Henchmen Mobilized  : ", *h, palette::kBrightYellow},
                                   {"Hit Men Mobilized   : ", *m, palette::kBrightYellow},
                                   {"Total Mobilization  : ", Add32(Add32(*g, *h), *m), palette::kBrightRed}},
                         .question = kMobilize}))
        return;

    SetColor(s, palette::kRule);
    SendRule(s, GuerrillaRule());
    NewLine(s);
    SendLine(s, palette::kHeading, "        Attack Results");
    NewLine(s);
    SetColor(s, palette::kPlainText);
    RandomDice dice(s.random, s.io);
    const GuerrillaOutcome o = GuerrillaBattle(s.currentGang, s.rivalGang, *g, *h, *m, dice);
    // The player's losses are taken over whether the attack was won or not. The rival's record is
    // replaced only on a win, so after a defeat rivalGang still holds what was read.
    s.currentGang = o.after.player;
    if (o.won) {
        s.rivalGang = o.after.rival;
        if (!field->WriteRival()) {
            PressEnter(s);
            return;
        }
        // Reached only when WriteRival succeeded, the order Battlefield asks for.
        field->WritePlayer();
    }
    ShowGuerrillaResult(s, o);
    PressEnter(s);
}

}  // namespace kv
