/*
 * Runs the attack menu with scripted keys and compares what the caller sees. The tests cover the
 * menu's text, the keys that start an attack or end the phase, and LaunchAttack called without the
 * menu. The specialAttacksAllowed setting decides throughout whether choices 3 to 6 exist.
 */
#include "door/base/errors.h"
#include "door/combat/combat.h"
#include "tests/combat/combat_fixture.h"

namespace {

using combattest::Battle;
using combattest::Gang;

// Builds a colour sequence on a black background: Esc(1, 34) is "\x1b[1;34;40m".
std::string Esc(int a, int f) { return "\x1b[" + std::to_string(a) + ";" + std::to_string(f) + ";40m"; }

// Runs the menu once with the setting off and once with it on, leaving by Q each time. The colour
// codes are part of the expected text, so a changed colour fails as well.
TEST_F(Battle, MenuOffersTheWeaponAttacksOnlyWhenAllowed) {
    for (std::uint8_t special : {0, 1}) {
        kvtest::TestSession ansi;
        ansi.s.config.specialAttacksAllowed = special;
        ansi.io.remoteIn = "Q";
        kv::AttackPhase(ansi.s);
        const std::string& out = ansi.Seen();
        const std::string rule = Esc(1, 34) + std::string(41, '\xC4') + "\r\n";
        // rfind with position 0 requires the output to begin with this text, so nothing may come
        // before the heading.
        EXPECT_EQ(out.rfind(" \r\n \r\n" + rule + Esc(1, 37) + "             Attack Phase\r\n", 0), 0u);
        EXPECT_NE(out.find(Esc(1, 33) + "[" + Esc(1, 31) + "1" + Esc(1, 33) + "]" + Esc(0, 33) +
                           "  Conventional Attack\r\n"),
                  std::string::npos);
        const std::string tank =
            Esc(1, 33) + "[" + Esc(1, 31) + "3" + Esc(1, 33) + "]" + Esc(1, 36) + " Devastation TANK Attack\r\n";
        // Compares presence with the setting, so one line covers both passes: shown with 1, absent
        // with 0.
        EXPECT_EQ(out.find(tank) != std::string::npos, special == 1);
        EXPECT_EQ(out.find(" Chemical Weapons Attack") != std::string::npos, special == 1);
        const std::string range = special ? "1-6,Q" : "1-2,Q";
        EXPECT_NE(out.find(Esc(1, 34) + "[" + Esc(1, 33) + "Attack Phase" + Esc(1, 34) + "] {" + Esc(1, 31) + range +
                           Esc(1, 34) + "}" + Esc(1, 36) + "Q"),
                  std::string::npos)
            << "special " << int(special);
    }
}

// "3" and "6" end the phase when the setting is off although they are valid when it is on, and "7"
// lies just past the longer menu.
TEST_F(Battle, KeysThatNameNoOfferedAttackEndThePhase) {
    Field({Gang("Alpha"), Gang("Beta")}, 1);
    struct Case {
        std::uint8_t special;
        std::string key;
        const char* firstPrompt;  // nullptr: no attack starts
        std::string rest = "1";   // the keys that end the attack at once
    } cases[] = {
        {1, "Q", nullptr},
        {1, "q", nullptr},
        {1, "0", nullptr},
        {1, "\r", nullptr},
        {1, "x", nullptr},
        {1, "7", nullptr},
        {0, "3", nullptr},
        {0, "6", nullptr},
        {0, "1", "Who Do you Want To Attack? "},
        {0, "2", "Attack Which Gang? "},
        {1, "3", "Which Gang to Attack? "},
        {1, "4", "Which Gang To Attack? ", "1\r"},
    };
    for (const auto& c : cases) {
        // A new session for each row keeps the output and keys of one case out of the next.
        kvtest::TestSession call(false, false);
        call.s.currentGang = t.s.currentGang;
        call.s.config.specialAttacksAllowed = c.special;
        // After the key, the caller's own number (or, for the APCs, having
        // none) ends each attack at once.
        call.io.remoteIn = c.key + (c.firstPrompt ? c.rest : "");
        kv::AttackPhase(call.s);
        const std::string& out = call.Seen();
        // The search starts at the menu's own prompt, because the menu text above it also speaks
        // of attacks.
        const auto menuEnd = out.find("Attack Phase] {");
        ASSERT_NE(menuEnd, std::string::npos);
        const std::string after = out.substr(menuEnd);
        if (c.firstPrompt) {
            EXPECT_NE(after.find(c.firstPrompt), std::string::npos) << c.key;
        } else {
            // Each attack prompt in the table contains "Attack?" or "Gang", so finding neither
            // shows that none was started.
            EXPECT_EQ(after.find("Attack?"), std::string::npos) << c.key;
            EXPECT_EQ(after.find("Gang"), std::string::npos) << c.key;
        }
        // Every scripted key must have been read, which shows that the attack took its answer and
        // that no key was left over.
        EXPECT_EQ(call.io.remotePos, call.io.remoteIn.size()) << c.key;
    }
}

// Calls LaunchAttack directly, past the menu, so the setting has to be respected there too. "9"
// and the empty key name no attack at all. Keys 1 and 2 are left out because they start attacks
// whatever the setting.
TEST_F(Battle, LaunchIgnoresWeaponKeysWhenNotAllowed) {
    Field({Gang("Alpha"), Gang("Beta")}, 1);
    t.s.config.specialAttacksAllowed = 0;
    for (const char* key : {"3", "4", "5", "6", "9", ""}) {
        kv::LaunchAttack(t.s, key);
        // No output at all is expected, not even a refusal.
        EXPECT_EQ(Seen(), "") << key;
    }
}

}  // namespace
