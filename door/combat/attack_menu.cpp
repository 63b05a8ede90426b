#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

struct AttackRow {
    char key;
    std::string_view label;
    bool special;
};

constexpr AttackRow kAttacks[] = {
    {'1', "  Conventional Attack", false},   {'2', "  Guerrilla Warfare", false},
    {'3', " Devastation TANK Attack", true}, {'4', " Devastation Armored Personnel Attack", true},
    {'5', " LAWS Rocket Attack", true},      {'6', " Chemical Weapons Attack", true},
};

void MenuSeparator(Session& s) {
    SetColor(s, 1, 34);
    battle::Separator(s, Repeat("\xC4", 41), Repeat("-", 41));
}

}  // namespace

void AttackPhase(Session& s) {
    const bool special = s.config.specialAttacksAllowed == 1;
    NewLine(s);
    NewLine(s);
    MenuSeparator(s);
    SendLine(s, {1, 37}, "             Attack Phase");
    NewLine(s);
    for (const auto& row : kAttacks) {
        if (row.special && !special) continue;
        SendText(s, {1, 33}, "[");
        SendText(s, {1, 31}, std::string(1, row.key));
        SetColor(s, 1, 33);
        SendText(s, "]");
        if (row.special) SetColor(s, 1, 36);
        else SetColor(s, 0, 33);
        SendLine(s, row.label);
    }
    NewLine(s);
    MenuSeparator(s);

    SendText(s, {1, 34}, "[");
    SendText(s, {1, 33}, "Attack Phase");
    SendText(s, {1, 34}, "] {");
    SendText(s, {1, 31}, special ? "1-6,Q" : "1-2,Q");
    SendText(s, {1, 34}, "}");
    SetColor(s, 1, 36);

    // Anything but a number other than 0 ("Q" among them) ends the phase.
    const std::string answer = InputKeys(s, 1);
    const ParsedNumber n = ParseNumber(answer);
    if (n.ok && n.value != 0) LaunchAttack(s, answer);
}

void LaunchAttack(Session& s, std::string_view choice) {
    const bool special = s.config.specialAttacksAllowed != 0;
    if (choice == "1") ConventionalAttack(s);
    else if (choice == "2") GuerrillaAttack(s);
    else if (choice == "3" && special) TankAttack(s);
    else if (choice == "4" && special) ApcAttack(s);
    else if (choice == "5" && special) LawsAttack(s);
    else if (choice == "6" && special) ChemicalAttack(s);
}

}  // namespace kv
