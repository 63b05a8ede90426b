#include <optional>
#include <string>
#include <string_view>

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

Rule ConventionalRule() { return {">" + Repeat("\xC4", 31) + "<", ">-------------------------------<"}; }
Rule GuerrillaRule() { return {Repeat("\xC4", 32), Repeat("-", 32)}; }

// The checks both attacks make on the typed gang number, in their order.
std::vector<TargetRule> TargetRules(std::string_view ownGang) {
    return {{TargetCheck::AboveGangs, {std::nullopt, "There aren't that many Gangs!"}, true},
            {TargetCheck::OwnGang, {Color{1, 31}, ownGang}, true},
            {TargetCheck::NoGang, {}, true}};
}

// More men typed than the gang holds (a holding below none counts as none)
// end the attack; a negative count is only asked again.
CountPrompt ConventionalCount(std::string_view question, std::string_view refusal, bool echoTyped) {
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
    p.overHeld = Piece{Color{1, 34}, refusal};
    p.typedOnly = true;
    return p;
}

void EscapedOrNewLine(Session& s, std::int32_t captured) {
    if (captured == 0) {
        SendLine(s, {0, 31}, "  (Escaped Incarceration)!");
    } else {
        NewLine(s);
    }
}

void ShowPoliceCheck(Session& s, const ArrestOutcome& police) {
    NewLine(s);
    SetColor(s, 0, 34);
    SendText(s, "Checking Police Band Scanners............");
    if (!police.arrests) {
        SendLine(s, {1, 33}, "No One Was Arrested!!");
        NewLine(s);
        return;
    }
    SendLine(s, {0, 33}, "Arrests have been made!!");
    NewLine(s);
    SendText(s, {0, 37}, "Grunts Captured    : ");
    SendNumber(s, {1, 36}, police.capturedGrunts);
    EscapedOrNewLine(s, police.capturedGrunts);
    SendText(s, {0, 37}, "Henchmen Captured  : ");
    SendNumber(s, {1, 36}, police.capturedHenchmen);
    EscapedOrNewLine(s, police.capturedHenchmen);
}

void ShowConventionalResult(Session& s, const ConventionalOutcome& o) {
    NewLine(s);
    if (!o.breached) {
        SendLine(s, {1, 33}, "Your Attack Failed!       Losses :");
        SetColor(s, 0, 37);
        ReportLine(s, "Grunts Lost in the Battle   : ", o.lostGrunts, 1, 36);
        ReportLine(s, "HenchMen Lost in the Battle : ", o.lostHenchmen, 1, 36);
        NewLine(s);
    } else {
        SendLine(s, {1, 33}, "You managed to breach their defenses!!");
        NewLine(s);
        SendText(s, {0, 37}, "Enemy Grunts Killed     : ");
        SendNumberLine(s, {1, 36}, o.killedGrunts);
        ReportLine(s, "Enemy BodyGuards Killed : ", o.killedGuards, 1, 36);
    }
    SetColor(s, 1, 34);
    SendRule(s, ConventionalRule());
    ShowPoliceCheck(s, o.police);
    SetColor(s, 1, 34);
    SendRule(s, ConventionalRule());
}

void ShowGuerrillaWin(Session& s, const GuerrillaOutcome& o) {
    SendLine(s, " Successfull Guerilla Attack!");
    ReportLine(s, "Enemy Grunts Killed : ", o.killedGrunts, 1, 36);
    SendText(s, {0, 37}, "Enemy Headquarters  : ");
    SendNumber(s, {1, 36}, o.damageHQ);
    SendLine(s, {1, 33}, " % Destroyed!");
    SendText(s, {0, 37}, "Enemy BodyGuards    : ");
    SendNumber(s, {1, 36}, o.killedGuards);
    SendLine(s, {1, 33}, " Killed");
    SendText(s, {0, 35}, "You Lost            : ");
    SendNumber(s, {1, 36}, o.lostGrunts);
    SendLine(s, {1, 33}, " Grunts");
    SendText(s, std::string(22, ' '));
    SendNumber(s, {1, 36}, o.lostHenchmen);
    SendLine(s, {1, 33}, " Henchmen");
    SetColor(s, 1, 36);
    SendText(s, std::string(22, ' '));
    SendNumber(s, o.lostHitMen);
    SendLine(s, {1, 33}, " HitMen");
    SendRule(s, GuerrillaRule());
}

void ShowGuerrillaResult(Session& s, const GuerrillaOutcome& o) {
    NewLine(s);
    SendText(s, {0, 37}, "Attack Result       :");
    SetColor(s, 1, 33);
    if (o.won) {
        ShowGuerrillaWin(s, o);
        return;
    }
    SendLine(s, " Un-Successfull Attack!!");
    SendLine(s, "                      Their Defenses Were Too Powerful!");
    SetColor(s, 0, 37);
    NewLine(s);
    SendText(s, {0, 37}, "You Lost ");
    SendNumber(s, {1, 36}, o.lostGrunts);
    SendText(s, {0, 37}, " Grunts, ");
    SendNumber(s, {1, 36}, o.lostHenchmen);
    SendText(s, {0, 37}, " Henchmen, and ");
    SendNumber(s, {1, 36}, o.lostHitMen);
    SendLine(s, {0, 37}, " Hitmen in the Fight!");
    NewLine(s);
    SetColor(s, 1, 34);
    SendRule(s, GuerrillaRule());
}

}  // namespace

void ConventionalAttack(Session& s) {
    TargetPrompt prompt;
    prompt.lead = {{Color{0, 37}, ""}};
    prompt.tail = {{std::nullopt, "Who Do you Want To Attack? "}, {Color{1, 34}, "["}, {Color{1, 36}, "1 - "}};
    prompt.count = {1, 33};
    prompt.close = "] ";
    prompt.rules = TargetRules("Why would you attack yourself!?!");
    std::optional<Battlefield> field;
    const auto target = ChooseTarget(s, prompt, field);
    if (!target || !field->ReadRival(*target)) return;
    NewLine(s);
    const GangRecord& me = s.currentGang;
    const auto g =
        AskForces(s, ConventionalCount("Send How Many Grunts? ", "You Don't have that many Grunts!", true), me.grunts);
    if (!g) return;
    const auto h =
        AskForces(s, ConventionalCount("How Many Henchmen to Send? ", "You Don't have that many Henchmen!", false),
                  me.henchmen);
    if (!h) return;
    if (!ConfirmPlan(s, {.rule = ConventionalRule(),
                         .title = "      Attack Plan",
                         .lines = {{" Grunts Mobilized   : ", *g, {1, 36}},
                                   {" HenchMen Mobilized : ", *h, {1, 36}},
                                   {" Total Forces       : ", Add32(*g, *h), {1, 36}}},
                         .question = "Dou you want to go through with it? "}))
        return;

    NewLine(s);
    SendLine(s, {1, 31}, "Attack Results!.............");
    NewLine(s);
    SessionDice dice(s);
    const ConventionalOutcome o = ConventionalBattle(s.currentGang, s.rivalGang, *g, *h, dice);
    s.currentGang = o.after.player;
    s.rivalGang = o.after.rival;
    if (o.breached && !field->WriteRival()) {
        PressEnter(s);
        return;
    }
    if (o.police.arrests) field->WritePlayer();
    ShowConventionalResult(s, o);
    PressEnter(s);
}

void GuerrillaAttack(Session& s) {
    TargetPrompt prompt;
    prompt.lead = {{Color{0, 37}, "Attack Which Gang? "},
                   {Color{1, 34}, "["},
                   {Color{1, 33}, "1 - "},
                   {Color{1, 36}, ""}};
    prompt.count = {1, 36};
    prompt.close = "] ";
    prompt.answer = Color{1, 36};
    prompt.rules = TargetRules("Why would you want to attack yourself!?!?");
    std::optional<Battlefield> field;
    const auto target = ChooseTarget(s, prompt, field);
    if (!target || !field->ReadRival(*target)) return;
    const GangRecord& me = s.currentGang;
    const auto g =
        AskForces(s, GuerrillaCount("Send How Many Grunts? ", "You Don't have that many Grunts!"), me.grunts);
    if (!g) return;
    const auto h =
        AskForces(s, GuerrillaCount("Send How Many Henchmen? ", "You Don't have that many Henchmen!"), me.henchmen);
    if (!h) return;
    const auto m =
        AskForces(s, GuerrillaCount("Send How Many Hit-Men? ", "You Don't have that many Hit-Men!"), me.hitMen);
    if (!m) return;
    if (!ConfirmPlan(s, {.rule = GuerrillaRule(),
                         .title = "        Guerilla Attack",
                         .whiteUnderTitle = true,
                         .lines = {{"Grunts Mobilized    : ", *g, {1, 33}},
                                   {"Henchmen Mobilized  : ", *h, {1, 33}},
                                   {"Hit Men Mobilized   : ", *m, {1, 33}},
                                   {"Total Mobilization  : ", Add32(Add32(*g, *h), *m), {1, 31}}},
                         .question = "Mobilize this Attack? "}))
        return;

    SetColor(s, 1, 34);
    SendRule(s, GuerrillaRule());
    NewLine(s);
    SendLine(s, {1, 37}, "        Attack Results");
    NewLine(s);
    SetColor(s, 0, 37);
    SessionDice dice(s);
    const GuerrillaOutcome o = GuerrillaBattle(s.currentGang, s.rivalGang, *g, *h, *m, dice);
    s.currentGang = o.after.player;
    if (o.won) {
        s.rivalGang = o.after.rival;
        if (!field->WriteRival()) {
            PressEnter(s);
            return;
        }
        field->WritePlayer();
    }
    ShowGuerrillaResult(s, o);
    PressEnter(s);
}

}  // namespace kv
