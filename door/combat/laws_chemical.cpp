#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/shared_files.h"

namespace kv {

using battle::Battlefield;
using battle::ReportLine;

namespace {

constexpr std::int32_t kMostWeaponsPerAttack = 5;

void LawsSeparator(Session& s) { battle::Separator(s, Repeat("\xC4", 33), Repeat("-", 33)); }
void ChemicalSeparator(Session& s) { battle::Separator(s, Repeat("\xC4", 30), Repeat("=", 30)); }

// Every weapon of one attack tests the same headquarters: it is only
// lowered after the last one has been fired.
bool HitsHeadquarters(Session& s) {
    ReseedFromClock(s);
    const std::int16_t roll = Wrap16(RandomBelow(s, s.rivalGang.headquarters));
    const std::int32_t threshold = RoundHalfEven(s.rivalGang.headquarters / 2.0);
    return roll > threshold;
}

void WeaponRefusal(Session& s, std::string_view message) {
    NewLine(s);
    SendLine(s, {1, 31}, message);
    NewLine(s);
}

}  // namespace

void LawsAttack(Session& s) {
    GangRecord& me = s.currentGang;
    GangRecord& rival = s.rivalGang;
    if (me.lawsRockets < 1) {
        NewLine(s);
        SendLine(s, {0, 37}, "You do not have any LAWS rockets!");
        NewLine(s);
        return;
    }
    Battlefield field(s);
    const std::int16_t gangs = field.gangs();
    std::int32_t target = 0;
    for (;;) {
        NewLine(s);
        SendText(s, {0, 37}, "Which Gang To Attack? ");
        SendText(s, {1, 34}, "[");
        SendText(s, {1, 31}, "1 -");
        SendNumber(s, {1, 33}, gangs);
        SetColor(s, 1, 34);
        SendText(s, "] ");
        const ParsedNumber answer = ParseNumber(InputKeys(s, 3));
        if (!answer.ok || answer.value < 1) continue;
        if (answer.value > gangs) {
            NewLine(s);
            SendLine(s, {0, 37}, "That Gang does not exist!");
            NewLine(s);
            continue;
        }
        target = answer.value;
        break;
    }
    if (!field.ReadRival(target)) return;

    std::int32_t rockets = 0;
    for (;;) {
        NewLine(s);
        SendAmountPrompt(s, {0, 37}, "Send How Many LAWS Rockets? ", me.lawsRockets);
        const ParsedNumber v = ParseNumber(InputKeys(s, DecimalLength(me.lawsRockets)));
        if (!v.ok) continue;
        if (v.value > kMostWeaponsPerAttack) {
            WeaponRefusal(s, "You cannot send more than 5 LAWS Rockets/Attack!");
            continue;
        }
        if (v.value > me.lawsRockets) {
            WeaponRefusal(s, "You Don't have that many LAWS Rockets!");
            continue;
        }
        rockets = v.value;
        break;
    }

    NewLine(s);
    SetColor(s, 1, 34);
    LawsSeparator(s);
    SendLine(s, {1, 37}, "          LAWS Attack!");
    NewLine(s);
    std::int32_t killedGrunts = 0;
    std::int16_t damageHQ = 0;
    const std::int16_t shots = Wrap16(rockets);
    for (std::int32_t i = 1; i <= shots; ++i) {
        NewLine(s);
        SetColor(s, 0, 37);
        SendText(s, "LAWS Rocket #");
        SendNumber(s, i);
        SendText(s, " : ");
        const bool hit = HitsHeadquarters(s);
        SetColor(s, 1, 36);
        if (!hit) {
            SendLine(s, "Missed!");
            continue;
        }
        SendLine(s, "HIT!");
        killedGrunts = Add32(killedGrunts, RandomBelow(s, RoundHalfEven(rival.grunts / 10.0)));
        damageHQ = Wrap16(std::int64_t{damageHQ} + RandomBelow(s, RoundHalfEven(rival.headquarters / 5.0)));
        if (damageHQ > 100) damageHQ = 100;
        if (killedGrunts > rival.grunts) killedGrunts = rival.grunts;
    }
    SetColor(s, 1, 34);
    LawsSeparator(s);
    SendLine(s, {1, 37}, "      Total Devastation:");
    NewLine(s);
    ReportLine(s, "Enemy Grunts Killed : ", killedGrunts, 1, 36);
    ReportLine(s, "Enemy HQ Damage (%) : ", damageHQ, 1, 36);
    SetColor(s, 1, 34);
    LawsSeparator(s);

    rival.grunts = Sub32(rival.grunts, killedGrunts);
    rival.headquarters = Sub32(rival.headquarters, damageHQ);
    field.WriteRival();
    NewLine(s);
    NewLine(s);
}

void ChemicalAttack(Session& s) {
    GangRecord& me = s.currentGang;
    GangRecord& rival = s.rivalGang;
    NewLine(s);
    if (me.chemicalWeapons < 1) {
        NewLine(s);
        SendLine(s, {1, 36}, "You Don't have any Chemical Weapons!");
        NewLine(s);
        return;
    }
    Battlefield field(s);
    const std::int16_t gangs = field.gangs();
    std::int32_t target = 0;
    for (;;) {
        NewLine(s);
        SendText(s, {0, 37}, "Attack Which Gang? ");
        SendText(s, {1, 34}, "[ 1 - ");
        SendNumber(s, {1, 33}, gangs);
        SetColor(s, 1, 34);
        SendText(s, "] ");
        const ParsedNumber answer = ParseNumber(InputKeys(s, 3));
        if (answer.value > gangs) {
            NewLine(s);
            SendLine(s, {1, 33}, "I don't recognize that Gang....");
            NewLine(s);
            continue;
        }
        if (!answer.ok || answer.value < 1) continue;
        target = answer.value;
        break;
    }
    if (!field.ReadRival(target)) return;

    std::int32_t weapons = 0;
    for (;;) {
        NewLine(s);
        SendAmountPrompt(s, "Fire how many Chemical Weapons? ", me.chemicalWeapons);
        const ParsedNumber v = ParseNumber(InputKeys(s, DecimalLength(me.chemicalWeapons)));
        if (!v.ok) continue;
        if (v.value > kMostWeaponsPerAttack) {
            WeaponRefusal(s, "You cannot send more than 5 Chemical Weapons!");
            return;
        }
        if (v.value > me.chemicalWeapons) {
            WeaponRefusal(s, "You Don't have that many Chemical Weapons!");
            return;
        }
        weapons = v.value;
        break;
    }

    NewLine(s);
    SendText(s, {0, 37}, "Firing ");
    SendNumber(s, {1, 36}, weapons);
    SendLine(s, {0, 37}, " Chemical Weapons.........");
    SetColor(s, 1, 34);
    ChemicalSeparator(s);
    SendLine(s, {1, 37}, "   Chemical Attack Results");
    NewLine(s);
    std::int32_t killedHenchmen = 0;
    std::int16_t killedPolice = 0;
    const std::int16_t shots = Wrap16(weapons);
    for (std::int32_t i = 1; i <= shots; ++i) {
        NewLine(s);
        SendText(s, {0, 37}, "Weapon #");
        SendNumber(s, {1, 34}, i);
        SetColor(s, 0, 37);
        SendText(s, ":");
        const bool hit = HitsHeadquarters(s);
        SetColor(s, 1, 33);
        if (!hit) {
            SendLine(s, "Missed!");
            continue;
        }
        SendLine(s, "Hit!");
        ReseedFromClock(s);
        killedHenchmen = Add32(killedHenchmen, RandomBelow(s, RoundHalfEven(rival.henchmen / 4.0)));
        killedPolice = Wrap16(std::int64_t{killedPolice} + RandomBelow(s, RoundHalfEven(rival.policemen / 5.0)));
    }
    SetColor(s, 1, 34);
    ChemicalSeparator(s);
    SendLine(s, {1, 37}, "     Total Devastation");
    NewLine(s);
    ReportLine(s, "Enemy Henchmen Killed : ", killedHenchmen, 1, 36);
    ReportLine(s, "Enemy Policemen Killed: ", killedPolice, 1, 36);
    SetColor(s, 1, 34);
    ChemicalSeparator(s);
    NewLine(s);
    NewLine(s);

    rival.henchmen = Sub32(rival.henchmen, killedHenchmen);
    rival.policemen = Sub32(rival.policemen, killedPolice);
    field.WriteRival();
}

}  // namespace kv
