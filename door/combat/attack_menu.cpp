/*
 * Shows the attack menu, reads one answer and starts the chosen attack. AttackPhase draws the rows
 * of kAttacks, leaving out the special ones when the configuration does not allow them, and hands
 * the typed text to LaunchAttack, which maps it to an attack function. The menu is shown once per
 * call; coming back to it is up to the caller.
 */
#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/combat/prompts.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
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
    SetColor(s, palette::kRule);
    battle::Separator(s, Repeat("\xC4", 41), Repeat("-", 41));
}

}  // namespace

void AttackPhase(Session& s) {
    const bool special = s.config.specialAttacksAllowed == 1;
    NewLine(s);
    NewLine(s);
    MenuSeparator(s);
    SendLine(s, palette::kHeading, "             Attack Phase");
    NewLine(s);
    for (const auto& row : kAttacks) {
        // With special attacks off, rows 3 to 6 are left out and the key hint below switches to
        // the plain set.
        if (row.special && !special) continue;
        SendText(s, palette::kBrightYellow, "[");
        SendText(s, palette::kBrightRed, std::string(1, row.key));
        SetColor(s, palette::kBrightYellow);
        SendText(s, "]");
        if (row.special) SetColor(s, palette::kBrightCyan);
        else SetColor(s, palette::kYellow);
        SendLine(s, row.label);
    }
    NewLine(s);
    MenuSeparator(s);

    SendText(s, palette::kBracket, "[");
    SendText(s, palette::kBrightYellow, "Attack Phase");
    SendText(s, palette::kBracket, "] {");
    SendText(s, palette::kBrightRed, special ? battle::kAttackKeys : battle::kPlainAttackKeys);
    SendText(s, palette::kBracket, "}");
    SetColor(s, palette::kAnswer);

    // Anything but a number other than 0 ("Q" among them) ends the phase.
    const std::string answer = InputKeys(s, 1);
    const ParsedNumber n = ParseNumber(answer);
    // The typed text is passed on, not the parsed number; 7, 8 and 9 get this far but match no
    // attack.
    if (n.ok && n.value != 0) LaunchAttack(s, answer);
}

// Tests the configuration again, because a key can be typed although its row was not shown: with
// special attacks off, "3" does nothing here.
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
