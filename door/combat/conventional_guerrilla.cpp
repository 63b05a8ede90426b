#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/shared_files.h"

namespace kv {

using battle::AskCount;
using battle::Battlefield;
using battle::CanSend;
using battle::ReportLine;

namespace {

void ConventionalSeparator(Session& s) {
    battle::Separator(s, ">" + Repeat("\xC4", 31) + "<", ">-------------------------------<");
}

void GuerrillaSeparator(Session& s) { battle::Separator(s, Repeat("\xC4", 32), Repeat("-", 32)); }

void EscapedOrNewLine(Session& s, std::int32_t captured) {
    if (captured == 0) {
        SendLine(s, {0, 31}, "  (Escaped Incarceration)!");
    } else {
        NewLine(s);
    }
}

// More men typed than the gang holds (a holding below none counts as none)
// end the attack; a negative count is only asked again.
bool AboveHeld(const battle::CountAnswer& a, std::int32_t held) {
    return !a.empty && a.number.ok && a.number.value > (held > 0 ? held : 0);
}

// Sent like the tank attack's refusal, in the colour its prompt leaves on;
// the guerrilla prompts leave the answer's colour on instead.
void RefuseCount(Session& s, std::string_view text, bool cyanAnswer) {
    NewLine(s);
    if (cyanAnswer) SetColor(s, 1, 34);
    SendLine(s, text);
    NewLine(s);
}

// The conventional count prompts; the grunts' one shows a typed count again
// on its own line, the henchmen's does not. Nothing when the attack ends.
std::optional<std::int32_t> AskConventionalCount(Session& s, std::string_view question, std::int32_t held,
                                                 bool echoTyped, std::string_view refusal) {
    const std::int16_t fallback = Wrap16(held);
    for (;;) {
        NewLine(s);
        const auto a = AskCount(s, question, held);
        if (AboveHeld(a, held)) {
            RefuseCount(s, refusal, false);
            return std::nullopt;
        }
        if (a.empty) {
            if (!CanSend(fallback, held)) continue;
            SendNumberLine(s, {1, 36}, fallback);
            return fallback;
        }
        const std::int16_t v = Wrap16(a.number.value);
        if (a.number.ok && CanSend(v, held)) {
            NewLine(s);
            if (echoTyped) {
                SendNumberLine(s, {1, 36}, v);
            }
            return v;
        }
    }
}

std::optional<std::int32_t> AskGuerrillaCount(Session& s, std::string_view question, std::int32_t held,
                                              std::string_view refusal) {
    for (;;) {
        NewLine(s);
        const auto a = AskCount(s, question, held, true);
        if (AboveHeld(a, held)) {
            RefuseCount(s, refusal, true);
            return std::nullopt;
        }
        if (a.empty) {
            if (!CanSend(held, held)) continue;
            SendNumberLine(s, {1, 36}, held);
            return held;
        }
        NewLine(s);
        const std::int16_t v = Wrap16(a.number.value);
        if (a.number.ok && CanSend(v, held)) return v;
    }
}

// The checks both attacks make on the typed gang number, in their order;
// 0 when the attack ends there (no gang, too high, or the caller's own).
std::int16_t CheckTarget(Session& s, const Battlefield& field, const ParsedNumber& answer, std::string_view ownGang) {
    const std::int16_t target = Wrap16(answer.value);
    if (target > field.gangs()) {
        NewLine(s);
        SendLine(s, "There aren't that many Gangs!");
        NewLine(s);
        return 0;
    }
    if (target == s.currentGang.gangNumber) {
        NewLine(s);
        SendLine(s, {1, 31}, ownGang);
        NewLine(s);
        return 0;
    }
    if (!answer.ok || !field.IsGang(target)) return 0;
    return target;
}

void PoliceCheck(Session& s, Battlefield& field, std::int32_t g, std::int32_t h) {
    GangRecord& me = s.currentGang;
    NewLine(s);
    SetColor(s, 0, 34);
    SendText(s, "Checking Police Band Scanners............");
    ReseedFromClock(s);
    const std::int32_t law = Add32(Add32(me.lawyers, me.policemen), me.judges);
    const std::int32_t draw = RandomBelow(s, RoundHalfEven(law * 1.5));
    if (law > draw) {
        SendLine(s, {1, 33}, "No One Was Arrested!!");
        NewLine(s);
        return;
    }
    SendLine(s, {0, 33}, "Arrests have been made!!");
    NewLine(s);
    SendText(s, {0, 37}, "Grunts Captured    : ");
    SetColor(s, 1, 36);
    ReseedFromClock(s);
    const std::int32_t capturedGrunts = RandomBelow(s, RoundHalfEven(g / 2.5));
    ReseedFromClock(s);
    const std::int32_t capturedHenchmen = RandomBelow(s, RoundHalfEven(h / 3.0));
    SendNumber(s, capturedGrunts);
    EscapedOrNewLine(s, capturedGrunts);
    SendText(s, {0, 37}, "Henchmen Captured  : ");
    SetColor(s, 1, 36);
    SendNumber(s, capturedHenchmen);
    EscapedOrNewLine(s, capturedHenchmen);
    me.grunts = Sub32(me.grunts, capturedGrunts);
    me.henchmen = Sub32(me.henchmen, capturedHenchmen);
    field.WritePlayer();
}

}  // namespace

void ConventionalAttack(Session& s) {
    GangRecord& me = s.currentGang;
    GangRecord& rival = s.rivalGang;
    NewLine(s);
    SetColor(s, 0, 37);
    Battlefield field(s);
    const std::int16_t gangs = field.gangs();

    SendText(s, "Who Do you Want To Attack? ");
    SendText(s, {1, 34}, "[");
    SendText(s, {1, 36}, "1 - ");
    SendNumber(s, {1, 33}, gangs);
    SetColor(s, 1, 34);
    SendText(s, "] ");
    const ParsedNumber answer = ParseNumber(InputKeys(s, DecimalLength(gangs)));
    const std::int16_t target = CheckTarget(s, field, answer, "Why would you attack yourself!?!");
    if (target == 0) return;

    if (!field.ReadRival(target)) return;
    NewLine(s);
    const auto sentGrunts =
        AskConventionalCount(s, "Send How Many Grunts? ", me.grunts, true, "You Don't have that many Grunts!");
    if (!sentGrunts) return;
    const auto sentHenchmen = AskConventionalCount(s, "How Many Henchmen to Send? ", me.henchmen, false,
                                                   "You Don't have that many Henchmen!");
    if (!sentHenchmen) return;
    const std::int32_t g = *sentGrunts;
    const std::int32_t h = *sentHenchmen;

    NewLine(s);
    SetColor(s, 1, 34);
    ConventionalSeparator(s);
    SendLine(s, {1, 37}, "      Attack Plan");
    NewLine(s);
    ReportLine(s, " Grunts Mobilized   : ", g, 1, 36);
    ReportLine(s, " HenchMen Mobilized : ", h, 1, 36);
    ReportLine(s, " Total Forces       : ", Add32(g, h), 1, 36);
    NewLine(s);
    SetColor(s, 1, 34);
    ConventionalSeparator(s);
    NewLine(s);
    SetColor(s, 0, 37);
    if (AskYesNo(s, "Dou you want to go through with it? ") == 'N') return;

    ReseedFromClock(s);
    NewLine(s);
    SendLine(s, {1, 31}, "Attack Results!.............");
    NewLine(s);
    const std::int32_t defence = RandomBelow(s, std::int64_t{rival.grunts} + rival.bodyGuards);
    if (Add32(g, h) < defence) {
        NewLine(s);
        SendLine(s, {1, 33}, "Your Attack Failed!       Losses :");
        SetColor(s, 0, 37);
        ReseedFromClock(s);
        const std::int32_t lostGrunts = RandomBelow(s, RoundHalfEven(g / 2.0));
        ReseedFromClock(s);
        const std::int32_t lostHenchmen = RandomBelow(s, RoundHalfEven(h / 2.0));
        ReportLine(s, "Grunts Lost in the Battle   : ", lostGrunts, 1, 36);
        ReportLine(s, "HenchMen Lost in the Battle : ", lostHenchmen, 1, 36);
        me.grunts = Sub32(me.grunts, lostGrunts);
        me.henchmen = Sub32(me.henchmen, lostHenchmen);
        NewLine(s);
        SetColor(s, 1, 34);
        ConventionalSeparator(s);
    } else {
        NewLine(s);
        SendLine(s, {1, 33}, "You managed to breach their defenses!!");
        NewLine(s);
        SendText(s, {0, 37}, "Enemy Grunts Killed     : ");
        SetColor(s, 1, 36);
        ReseedFromClock(s);
        const std::int32_t killedGrunts = RandomBelow(s, RoundHalfEven(g / 200.0 * rival.grunts));
        ReseedFromClock(s);
        // Drawn over the henchmen, taken from the bodyguards.
        const std::int32_t killedGuards = RandomBelow(s, RoundHalfEven(h / 200.0 * rival.henchmen));
        SendNumberLine(s, killedGrunts);
        ReportLine(s, "Enemy BodyGuards Killed : ", killedGuards, 1, 36);
        rival.grunts = Sub32(rival.grunts, killedGrunts);
        rival.bodyGuards = Sub32(rival.bodyGuards, killedGuards);
        field.WriteRival();
        SetColor(s, 1, 34);
        ConventionalSeparator(s);
    }
    PoliceCheck(s, field, g, h);
    SetColor(s, 1, 34);
    ConventionalSeparator(s);
    PressEnter(s);
}

void GuerrillaAttack(Session& s) {
    GangRecord& me = s.currentGang;
    GangRecord& rival = s.rivalGang;
    NewLine(s);
    SendText(s, {0, 37}, "Attack Which Gang? ");
    SendText(s, {1, 34}, "[");
    SendText(s, {1, 33}, "1 - ");
    SetColor(s, 1, 36);
    Battlefield field(s);
    const std::int16_t gangs = field.gangs();
    SendNumber(s, {1, 36}, gangs);
    SendText(s, {1, 34}, "] ");
    SetColor(s, 1, 36);
    const ParsedNumber answer = ParseNumber(InputKeys(s, DecimalLength(gangs)));
    const std::int16_t target = CheckTarget(s, field, answer, "Why would you want to attack yourself!?!?");
    if (target == 0) return;

    if (!field.ReadRival(target)) return;
    const auto sentGrunts =
        AskGuerrillaCount(s, "Send How Many Grunts? ", me.grunts, "You Don't have that many Grunts!");
    if (!sentGrunts) return;
    const auto sentHenchmen =
        AskGuerrillaCount(s, "Send How Many Henchmen? ", me.henchmen, "You Don't have that many Henchmen!");
    if (!sentHenchmen) return;
    const auto sentHitMen =
        AskGuerrillaCount(s, "Send How Many Hit-Men? ", me.hitMen, "You Don't have that many Hit-Men!");
    if (!sentHitMen) return;
    const std::int32_t g = *sentGrunts;
    const std::int32_t h = *sentHenchmen;
    const std::int32_t m = *sentHitMen;
    const std::int32_t force = Add32(Add32(g, h), m);

    NewLine(s);
    SetColor(s, 1, 34);
    GuerrillaSeparator(s);
    SendLine(s, {1, 37}, "        Guerilla Attack");
    SetColor(s, 0, 37);
    NewLine(s);
    ReportLine(s, "Grunts Mobilized    : ", g, 1, 33);
    ReportLine(s, "Henchmen Mobilized  : ", h, 1, 33);
    ReportLine(s, "Hit Men Mobilized   : ", m, 1, 33);
    ReportLine(s, "Total Mobilization  : ", force, 1, 31);
    NewLine(s);
    SetColor(s, 1, 34);
    GuerrillaSeparator(s);
    NewLine(s);
    SetColor(s, 0, 37);
    if (AskYesNo(s, "Mobilize this Attack? ") == 'N') return;

    SetColor(s, 1, 34);
    GuerrillaSeparator(s);
    NewLine(s);
    SendLine(s, {1, 37}, "        Attack Results");
    NewLine(s);
    SetColor(s, 0, 37);

    ReseedFromClock(s);
    const std::int16_t strike = Wrap16(RandomBelow(s, force));
    const std::int32_t defence = Mul32(RoundHalfEven(rival.headquarters / 2.0), rival.bodyGuards);
    if (strike > defence) {
        ReseedFromClock(s);
        std::int16_t damageHQ = 0;
        if (rival.headquarters > 0) {
            damageHQ = Wrap16(RandomBelow(s, RoundHalfEven((double{1.0} * g + h) / 200.0 * rival.headquarters)));
            if (damageHQ > 100) damageHQ = 100;
            if (damageHQ == 0) damageHQ = 1;
        }
        ReseedFromClock(s);
        std::int32_t killedGrunts = 0;
        if (rival.grunts > 0) {
            const double gap = std::fabs(double{1.0} * rival.bodyGuards - g);
            killedGrunts = RandomBelow(s, RoundHalfEven(gap / 100.0 * rival.grunts));
            if (killedGrunts == 0) killedGrunts = 1;
        }
        ReseedFromClock(s);
        std::int32_t killedGuards = 0;
        if (rival.bodyGuards > 0) {
            killedGuards = RandomBelow(s, RoundHalfEven(m / 100.0 * rival.bodyGuards));
            if (killedGuards < 1) killedGuards = 1;
        }
        ReseedFromClock(s);
        const std::int32_t lostHenchmen = h > 0 ? RandomBelow(s, RoundHalfEven(h / 100.0 * killedGuards)) : 0;
        ReseedFromClock(s);
        const std::int32_t lostGrunts = g > 0 ? RandomBelow(s, RoundHalfEven(g / 100.0 * killedGrunts)) : 0;
        ReseedFromClock(s);
        const std::int32_t lostHitMen = m > 0 ? RandomBelow(s, RoundHalfEven(m / 100.0 * killedGuards)) : 0;

        NewLine(s);
        SendText(s, {0, 37}, "Attack Result       :");
        SetColor(s, 1, 33);
        SendLine(s, " Successfull Guerilla Attack!");
        ReportLine(s, "Enemy Grunts Killed : ", killedGrunts, 1, 36);
        SendText(s, {0, 37}, "Enemy Headquarters  : ");
        SendNumber(s, {1, 36}, damageHQ);
        SendLine(s, {1, 33}, " % Destroyed!");
        SendText(s, {0, 37}, "Enemy BodyGuards    : ");
        SendNumber(s, {1, 36}, killedGuards);
        SendLine(s, {1, 33}, " Killed");
        SendText(s, {0, 35}, "You Lost            : ");
        SendNumber(s, {1, 36}, lostGrunts);
        SetColor(s, 1, 33);
        SendLine(s, " Grunts");
        SendText(s, std::string(22, ' '));
        SendNumber(s, {1, 36}, lostHenchmen);
        SendLine(s, {1, 33}, " Henchmen");
        SetColor(s, 1, 36);
        SendText(s, std::string(22, ' '));
        SendNumber(s, lostHitMen);
        SetColor(s, 1, 33);
        SendLine(s, " HitMen");
        GuerrillaSeparator(s);

        me.grunts = Sub32(me.grunts, lostGrunts);
        me.henchmen = Sub32(me.henchmen, lostHenchmen);
        me.hitMen = Sub32(me.hitMen, lostHitMen);
        rival.grunts = Sub32(rival.grunts, killedGrunts);
        rival.bodyGuards = Sub32(rival.bodyGuards, killedGuards);
        rival.headquarters = Sub32(rival.headquarters, damageHQ);
        field.WriteRival();
        field.WritePlayer();
        PressEnter(s);
        return;
    }

    NewLine(s);
    SendText(s, {0, 37}, "Attack Result       :");
    SetColor(s, 1, 33);
    SendLine(s, " Un-Successfull Attack!!");
    SendLine(s, "                      Their Defenses Were Too Powerful!");
    ReseedFromClock(s);
    const std::int32_t lostGrunts = me.grunts > 0 ? RandomBelow(s, RoundHalfEven(g / 14.0)) : 0;
    const std::int32_t lostHenchmen = me.henchmen > 0 ? RandomBelow(s, RoundHalfEven(h / 10.0)) : 0;
    const std::int32_t lostHitMen = me.hitMen > 0 ? RandomBelow(s, RoundHalfEven(m / 12.0)) : 0;
    SetColor(s, 0, 37);
    NewLine(s);
    SendText(s, {0, 37}, "You Lost ");
    SendNumber(s, {1, 36}, lostGrunts);
    SendText(s, {0, 37}, " Grunts, ");
    SendNumber(s, {1, 36}, lostHenchmen);
    SendText(s, {0, 37}, " Henchmen, and ");
    SendNumber(s, {1, 36}, lostHitMen);
    SendLine(s, {0, 37}, " Hitmen in the Fight!");
    me.grunts = Sub32(me.grunts, lostGrunts);
    me.henchmen = Sub32(me.henchmen, lostHenchmen);
    me.hitMen = Sub32(me.hitMen, lostHitMen);
    NewLine(s);
    SetColor(s, 1, 34);
    GuerrillaSeparator(s);
    PressEnter(s);
}

}  // namespace kv
