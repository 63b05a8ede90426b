#include <optional>
#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/shared_files.h"

namespace kv {

using battle::AskCount;
using battle::Battlefield;
using battle::ReportLine;

namespace {

void TankSeparator(Session& s) { battle::Separator(s, Repeat("\xC4", 28), Repeat("-", 28)); }
void ApcPlanSeparator(Session& s) { battle::Separator(s, Repeat("\xC4", 36), Repeat("-", 36)); }
void ApcSummarySeparator(Session& s) {
    battle::Separator(s, "\xC4" + Repeat("\xCD", 29) + "\xC4", "-=============================-");
}

void Refuse(Session& s, std::string_view message) {
    NewLine(s);
    SendLine(s, message);
    NewLine(s);
}

// Asks for the tank target until a gang is named; nullopt when the attack
// ends at the target. The gang file is reopened for every new question.
std::optional<Battlefield> ChooseTankTarget(Session& s, std::int32_t& target) {
    for (;;) {
        NewLine(s);
        SendText(s, {0, 37}, "Which Gang to Attack? ");
        SendText(s, {1, 34}, "[");
        SendText(s, {1, 33}, "1");
        SetColor(s, 1, 34);
        SendText(s, " - ");
        std::optional<Battlefield> field(std::in_place, s);
        const std::int16_t gangs = field->gangs();
        SendNumber(s, {1, 33}, gangs);
        SetColor(s, 1, 34);
        SendText(s, "] ");
        const ParsedNumber answer = ParseNumber(InputKeys(s, DecimalLength(gangs)));
        target = answer.value;
        if (target == s.currentGang.gangNumber) {
            NewLine(s);
            SendLine(s, {1, 31}, "Why would you attack yourself?!");
            NewLine(s);
            return std::nullopt;
        }
        if (target > gangs) {
            Refuse(s, "There aren't that many Gangs!");
            return std::nullopt;
        }
        if (answer.ok && field->IsGang(target)) return field;
    }
}

std::optional<Battlefield> ChooseApcTarget(Session& s, std::int16_t& target) {
    for (;;) {
        NewLine(s);
        SendText(s, {0, 37}, "Which Gang To Attack? ");
        SendText(s, {1, 34}, "[1 - ");
        SetColor(s, 1, 33);
        std::optional<Battlefield> field(std::in_place, s);
        const std::int16_t gangs = field->gangs();
        SendNumber(s, {1, 33}, gangs);
        SetColor(s, 1, 34);
        SendText(s, " ]");
        const ParsedNumber answer = ParseNumber(InputKeys(s, DecimalLength(gangs)));
        target = Wrap16(answer.value);
        if (answer.ok && field->IsGang(target)) return field;
    }
}

}  // namespace

void TankAttack(Session& s) {
    GangRecord& me = s.currentGang;
    GangRecord& rival = s.rivalGang;
    std::int32_t target = 0;
    std::optional<Battlefield> field = ChooseTankTarget(s, target);
    if (!field) return;
    if (!field->ReadRival(target)) return;
    NewLine(s);
    SetColor(s, 0, 37);
    if (me.tanks == 0) {
        SendLine(s, "You Don't have any Tanks to attack with!");
        NewLine(s);
        return;
    }

    std::int32_t tanks = 0;
    for (;;) {
        NewLine(s);
        const auto a = AskCount(s, "How Many Tanks to Send? ", me.tanks);
        if (a.number.value > me.tanks) {
            Refuse(s, "You don't have that many Tanks!");
            return;
        }
        if (a.empty) {
            SendNumberLine(s, {1, 36}, me.tanks);
            tanks = me.tanks;
            break;
        }
        NewLine(s);
        if (a.number.ok) {
            tanks = a.number.value;
            break;
        }
    }

    std::int32_t grunts = 0;
    for (;;) {
        NewLine(s);
        if (me.grunts == 0) {
            SendLine(s, "You Don't have any grunts to drive the Tanks!");
            NewLine(s);
            return;
        }
        const auto a = AskCount(s, "Send How Many Grunts? ", me.grunts);
        if (a.number.value > me.grunts) {
            Refuse(s, "You Don't have that many Grunts!");
            return;
        }
        if (a.empty) {
            SendNumberLine(s, {1, 36}, me.grunts);
            grunts = me.grunts;
            break;
        }
        NewLine(s);
        if (a.number.ok) {
            grunts = a.number.value;
            break;
        }
    }

    NewLine(s);
    SetColor(s, 1, 34);
    TankSeparator(s);
    SendLine(s, {1, 37}, "      TANK Attack Plan");
    NewLine(s);
    ReportLine(s, "TANKS Mobilized For Attack   : ", tanks, 1, 36);
    ReportLine(s, "Grunts Mobilized For Attack  : ", grunts, 1, 36);
    ReportLine(s, "Total Mobilization For Attack: ", Add32(tanks, grunts), 1, 31);
    SetColor(s, 1, 34);
    NewLine(s);
    TankSeparator(s);
    NewLine(s);
    SetColor(s, 0, 37);
    if (AskYesNo(s, "Mobilize this Attack? ") == 'N') return;

    NewLine(s);
    SendLine(s, {1, 31}, "Attacking Now..........");
    SetColor(s, 1, 34);
    TankSeparator(s);
    SetColor(s, 0, 37);

    const std::string indent(25, ' ');
    std::int16_t totalHQ = 0;
    std::int32_t totalGrunts = 0;
    std::int32_t totalHenchmen = 0;
    const std::int16_t shots = Wrap16(tanks);
    for (std::int32_t i = 1; i <= shots; ++i) {
        ReseedFromClock(s);
        SendText(s, {0, 37}, "Mobilizing Tank #");
        SetColor(s, 1, 36);
        SendNumber(s, i);
        SendText(s, ".......");
        ReseedFromClock(s);
        // Every shot aims at the headquarters as the earlier hits left it.
        const std::int16_t roll = Wrap16(RandomBelow(s, rival.headquarters));
        const std::int16_t threshold = rival.headquarters == 0 ? 0 : Wrap16(RoundHalfEven(rival.headquarters / 2.0));
        if (roll <= threshold) {
            SendLine(s, {1, 36}, "Unsuccessfull!");
            continue;
        }
        SendLine(s, {1, 36}, "Success!         Damage :");
        ReseedFromClock(s);
        const std::int16_t damage = Wrap16(RandomBelow(s, threshold));
        totalHQ = Add16(totalHQ, damage);
        SendText(s, indent);
        SetColor(s, 1, 33);
        SendNumber(s, damage);
        SendLine(s, " % HQ Destroyed!");
        rival.headquarters = Sub32(rival.headquarters, damage);
        ReseedFromClock(s);
        const std::int32_t killed = rival.grunts > 0 ? RandomBelow(s, RoundHalfEven(rival.grunts / 15.0)) : 0;
        totalGrunts = Add32(totalGrunts, killed);
        rival.grunts = Sub32(rival.grunts, killed);
        SendText(s, indent);
        SendNumber(s, killed);
        SendLine(s, " Enemy Grunts Killed!");
        ReseedFromClock(s);
        const std::int32_t henchmen = rival.henchmen > 0 ? RandomBelow(s, RoundHalfEven(rival.henchmen / 20.0)) : 0;
        totalHenchmen = Add32(totalHenchmen, henchmen);
        SendText(s, indent);
        SendNumber(s, henchmen);
        SendLine(s, " Enemy Henchmen Killed!");
        rival.henchmen = Sub32(rival.henchmen, henchmen);
    }

    NewLine(s);
    SetColor(s, 1, 34);
    TankSeparator(s);
    ReportLine(s, "Total Grunts Killed     :", totalGrunts, 1, 36);
    ReportLine(s, "Total HeadQuarter Damage:", totalHQ, 1, 36);
    ReportLine(s, "Total Henchmen Killed   :", totalHenchmen, 1, 36);
    field->WriteRival();
    field->WritePlayer();
}

void ApcAttack(Session& s) {
    GangRecord& me = s.currentGang;
    GangRecord& rival = s.rivalGang;
    std::int16_t target = 0;
    std::optional<Battlefield> field = ChooseApcTarget(s, target);
    if (!field->ReadRival(target)) return;
    NewLine(s);
    SetColor(s, 0, 37);
    if (me.apcs == 0) {
        SendLine(s, "You Don't have any Armored Personnel Carriers!!");
        NewLine(s);
        PressEnter(s);
        return;
    }

    std::int32_t apcs = 0;
    for (;;) {
        NewLine(s);
        const auto a = AskCount(s, "How Many APCs to send? ", me.apcs, true);
        const std::int16_t v = Wrap16(a.number.value);
        // A negative count would hand the rival men instead of killing them.
        if (!a.empty && v < 0) {
            NewLine(s);
            continue;
        }
        if (v > me.apcs) {
            Refuse(s, "You Don't have that many APC's!");
            return;
        }
        if (a.empty) {
            NewLine(s);
            SendNumberLine(s, {1, 36}, me.apcs);
            apcs = me.apcs;
            break;
        }
        NewLine(s);
        if (a.number.ok) {
            apcs = v;
            break;
        }
    }

    std::int32_t grunts = 0;
    for (;;) {
        NewLine(s);
        SetColor(s, 0, 37);
        const auto a = AskCount(s, "Send How Many Grunts? ", me.grunts);
        const std::int16_t v = Wrap16(a.number.value);
        if (!a.empty && v < 0) {
            NewLine(s);
            continue;
        }
        if (v > me.grunts) {
            Refuse(s, "You Don't have that many Grunts!");
            return;
        }
        if (a.empty) {
            SendNumberLine(s, {1, 36}, me.grunts);
            grunts = me.grunts;
            break;
        }
        NewLine(s);
        if (a.number.ok) {
            grunts = v;
            break;
        }
    }

    NewLine(s);
    SetColor(s, 1, 34);
    ApcPlanSeparator(s);
    SetColor(s, 1, 37);
    SendLine(s, "          Attack Summary");
    ReportLine(s, "Armored Personnel Carriers  : ", apcs, 1, 36);
    ReportLine(s, "Mobilized Grunts w/APCs     : ", grunts, 1, 36);
    ReportLine(s, "Total Mobilization          : ", Add32(apcs, grunts), 1, 36);
    NewLine(s);
    SetColor(s, 1, 34);
    ApcPlanSeparator(s);
    NewLine(s);
    SetColor(s, 0, 37);
    if (AskYesNo(s, "Mobilize this Attack? ") == 'N') return;

    // Each APC adds one kill of each of the first three kinds.
    const auto drawPlusApcs = [&](std::int32_t held, double divisor) -> std::int32_t {
        ReseedFromClock(s);
        return held > 0 ? Add32(RandomBelow(s, RoundHalfEven(held / divisor)), apcs) : 0;
    };
    const std::int32_t killedGuards = drawPlusApcs(rival.bodyGuards, 10.0);
    const std::int32_t killedLawyers = drawPlusApcs(rival.lawyers, 12.0);
    const std::int32_t killedAccountants = drawPlusApcs(rival.accountants, 10.0);
    ReseedFromClock(s);
    const std::int32_t killedPolice =
        rival.policemen > 0 ? RandomBelow(s, RoundHalfEven(rival.policemen / 10.0 + grunts)) : 0;
    ReseedFromClock(s);
    const std::int32_t lostGrunts = me.grunts > 0 ? RandomBelow(s, RoundHalfEven(grunts / 10.0)) : 0;
    ReseedFromClock(s);
    const std::int32_t lostApcs = me.apcs > 0 ? RandomBelow(s, apcs) : 0;

    NewLine(s);
    SetColor(s, 1, 31);
    ApcSummarySeparator(s);
    SendLine(s, {1, 37}, "        Attack Summary");
    NewLine(s);
    ReportLine(s, "Enemy BodyGuards Killed : ", killedGuards, 0, 32);
    rival.bodyGuards = Sub32(rival.bodyGuards, killedGuards);
    ReportLine(s, "Enemy Lawyers Killed    : ", killedLawyers, 0, 32);
    rival.lawyers = Sub32(rival.lawyers, killedLawyers);
    ReportLine(s, "Enemy Accountants Killed: ", killedAccountants, 0, 32);
    rival.accountants = Sub32(rival.accountants, killedAccountants);
    ReportLine(s, "Enemy Policemen Killed  : ", killedPolice, 0, 32);
    rival.policemen = Sub32(rival.policemen, killedPolice);
    ReportLine(s, "Your Grunts Lost        : ", lostGrunts, 1, 33);
    me.grunts = Sub32(me.grunts, lostGrunts);
    ReportLine(s, "Your APCs Lost          : ", lostApcs, 1, 33);
    me.apcs = Wrap16(std::int64_t{me.apcs} - lostApcs);
    NewLine(s);
    SetColor(s, 1, 31);
    ApcSummarySeparator(s);
    NewLine(s);
    PressEnter(s);
    field->WriteRival();
    field->WritePlayer();
}

}  // namespace kv
