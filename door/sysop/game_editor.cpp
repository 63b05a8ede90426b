// The game editor menu and the player editor, which changes the fields of
// one gang at a time and writes each change at once.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "door/base/errors.h"
#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/sysop/sysop.h"
#include "door/sysop/sysop_common.h"
#include "door/sysop/sysop_texts.h"

namespace kv {
namespace {

// Runs the sysop's editor menu and the gang editor behind it. GameEditor loops over a menu that
// leads to ConfigEditor or PlayerEditor. On each pass PlayerEditor has ReadEditedGang load the
// current gang into s.rivalGang and s.rivalGangBase, draws the screen and looks the key up in
// kEditFields, whose rows point at the GangRecord member to change. EditNumber or EditText puts
// the typed value into s.rivalGang, and WriteRival stores it before the next pass reads the gang
// again. The same table lays out the screen, so its order matters as well as its keys.
struct EditField {
    char key;
    std::string_view label;
    // Each row of the table sets exactly one of the three member pointers, and the one that isn't
    // null tells the kind of field. EditNumber tests wide alone and takes narrow for granted
    // otherwise, so a row with none set would dereference a null member pointer.
    std::int32_t GangRecord::*wide = nullptr;
    std::int16_t GangRecord::*narrow = nullptr;
    std::string GangRecord::*text = nullptr;
    // Used for text fields only, as the length EditText cuts the answer to. A text row left at 0
    // would have its name cut to nothing.
    std::size_t capacity = 0;
    bool brightInput = false;     // 1;33 instead of 0;37
    std::size_t closingDots = 0;  // after the words that say the change was written
    // Set for the first seven rows: Enter is awaited after the change. For the others the next
    // screen follows at once, below the confirmation.
    bool pause = false;
};

using G = GangRecord;
// DrawPlayerEditor takes the rows by position, three to a screen line: entries 0 to 2 make the
// first line, 18 to 20 the seventh. A new entry needs a larger array and a new layout there. Keys
// must be unique, as FindField returns the first match, and must not be +, - or Q, which
// PlayerEditor handles before it looks at the field.
const std::array<EditField, 21> kEditFields{{
    {.key = '1', .label = " Grunts", .wide = &G::grunts, .brightInput = true, .closingDots = 5, .pause = true},
    {.key = '2', .label = " Henchmen", .wide = &G::henchmen, .brightInput = true, .closingDots = 4, .pause = true},
    {.key = '3', .label = " Judges", .wide = &G::judges, .brightInput = true, .closingDots = 4, .pause = true},
    {.key = '4', .label = " Lawyers", .wide = &G::lawyers, .brightInput = true, .closingDots = 4, .pause = true},
    {.key = '5',
     .label = " Accountants",
     .wide = &G::accountants,
     .brightInput = true,
     .closingDots = 4,
     .pause = true},
    {.key = '6', .label = " Policemen", .wide = &G::policemen, .brightInput = true, .closingDots = 4, .pause = true},
    {.key = '7', .label = " BodyGuards", .wide = &G::bodyGuards, .closingDots = 3, .pause = true},
    {.key = '8', .label = " HitMen", .wide = &G::hitMen, .closingDots = 3},
    {.key = '9', .label = " LAWS Rockets", .narrow = &G::lawsRockets, .closingDots = 5},
    {.key = 'A', .label = " Chemical Weapons", .narrow = &G::chemicalWeapons, .closingDots = 4},
    {.key = 'B', .label = " Tanks", .narrow = &G::tanks, .closingDots = 5},
    {.key = 'C', .label = " APCs", .narrow = &G::apcs, .closingDots = 4},
    {.key = 'D', .label = " Territory", .wide = &G::territory, .closingDots = 4},
    {.key = 'E', .label = " Drug Cartels", .wide = &G::drugCartels, .closingDots = 3},
    {.key = 'F', .label = " Gambling Casinos", .wide = &G::casinos, .closingDots = 4},
    {.key = 'G', .label = " Vendors", .wide = &G::foodVendors, .closingDots = 4},
    {.key = 'H', .label = " Cash", .wide = &G::cash, .closingDots = 3},
    {.key = 'I', .label = " Bank $$", .wide = &G::bank, .closingDots = 4},
    {.key = 'J', .label = " Gang Name", .text = &G::gangName, .capacity = kGangNameCapacity, .closingDots = 4},
    {.key = 'K', .label = " Gang Leader", .text = &G::leaderName, .capacity = kLeaderNameCapacity, .closingDots = 4},
    {.key = 'L', .label = " Food Units", .wide = &G::food, .closingDots = 4},
}};

// Three arrow characters, 73 of rule and three more arrows make 79 columns, one less than an
// 80-column line.
void DecoratedRule(Session& s) {
    SendText(s, palette::kBrightRed, s.ansiEnabled ? "\xAF\xAF\xAF" : ">>>");
    SetColor(s, palette::kCyan);
    std::string rule;
    // Every fourth character is a double one, starting at index 2: positions 2, 6, 10 and so on up
    // to 70. A caller without ANSI sees the same pattern as --=- repeated.
    for (int i = 0; i < 73; ++i)
        rule.push_back(i % 4 == 2 ? (s.ansiEnabled ? kDoubleHorizontal : '=') : (s.ansiEnabled ? kHorizontal : '-'));
    SendText(s, rule);
    SendText(s, palette::kBrightRed, s.ansiEnabled ? "\xAE\xAE\xAE" : "<<<");
    NewLine(s);
}

void EditorMenuEntry(Session& s, char key, std::string_view label) {
    SendText(s, Spaces(14));
    SendText(s, palette::kGreen, "[");
    SendText(s, palette::kBrightGreen, std::string(1, key));
    SendText(s, palette::kGreen, "]");
    SendLine(s, palette::kCyan, label);
}

void DrawGameEditor(Session& s) {
    ClearScreen(s);
    NewLine(s);
    NewLine(s);
    SendLine(s, palette::kCyan, Spaces(31) + "KORVASH v1.0Alpha");
    SetColor(s, palette::kGreen);
    SendLine(s, Spaces(27) + "Game Editor and Player Editor");
    DecoratedRule(s);
    EditorMenuEntry(s, '1', "  Edit Game System (Bank,Shop,Turns,etc.)");
    EditorMenuEntry(s, '2', "  Edit Player File");
    EditorMenuEntry(s, 'Q', "  Quit Game Editor.");
    NewLine(s);
    DecoratedRule(s);
    NewLine(s);
    SendText(s, palette::kRed, Spaces(10) + std::string(sysop::kSysopCommand));
    SetColor(s, palette::kBrightYellow);
    SendText(s, sysop::kAnswerBrackets);
    // The brackets are sent whole and the cursor is then moved back between them, so the key typed
    // appears inside. GameEditor sends the closing bracket again after the answer to get past it.
    StepBackIntoBrackets(s);
    SetColor(s, palette::kAnswer);
}

// Does not return, which ReadEditedGang relies on: the code after its call may assume that a gang
// was read. Enter is awaited before the throw so that the message can be read.
[[noreturn]] void GangFileMissing(Session& s) {
    SendLine(s, "The Data File KORVASH.DAT is missing.");
    SendLine(s, "Please Inform The Local SysOp Immediately.");
    PressEnter(s);
    throw EndOfRun{1};
}

// With endLine false the next entry continues on the same row; that is how the keys - and Q come
// to stand side by side.
void NavigationKey(Session& s, char key, std::string_view text, bool endLine) {
    SendText(s, palette::kRed, "\xAF\xAF");
    SendText(s, palette::kBrightCyan, std::string(1, key));
    SendText(s, palette::kRed, "\xAE\xAE");
    SetColor(s, palette::kBrightYellow);
    if (endLine) SendLine(s, text);
    else SendText(s, text);
}

// Shows the gang that ReadEditedGang has just put into s.rivalGang. Of its fields only the number
// and the two names appear here; the rest are seen as the old value once their key is chosen. The
// screen isn't cleared, so each pass is drawn below the last.
void DrawPlayerEditor(Session& s) {
    const GangRecord& g = s.rivalGang;
    NewLine(s);
    SendText(s, palette::kGreen, Spaces(25) + "KORVASH 1.2a Game Editor.");
    SendLine(s, palette::kBrightCyan, "  [SysOp Only]");
    SendText(s, palette::kBrightBlue, Rule(s, 77));
    NewLine(s);

    SendText(s, palette::kPlainText, sysop::kCurrentGang);
    SetColor(s, palette::kCyan);
    SendNumber(s, g.gangNumber);
    SendText(s, ", ");
    SendText(s, palette::kRed, g.gangName);
    SendText(s, palette::kGreen, " (");
    SendText(s, palette::kBrightYellow, g.leaderName);
    SendLine(s, palette::kGreen, ")");
    NewLine(s);

    NavigationKey(s, '+', "  Advance 1 Gang.", true);
    NavigationKey(s, '-', "  Go Back 1 Gang.         ", false);
    NavigationKey(s, 'Q', " Quit", true);
    NewLine(s);

    for (std::size_t row = 0; row < 7; ++row) {
        SendText(s, "   ");
        for (std::size_t col = 0; col < 3; ++col) {
            const EditField& f = kEditFields[row * 3 + col];
            SendText(s, palette::kGreen, "\xAF");
            SendText(s, palette::kMenuKey, std::string(1, f.key));
            SendText(s, palette::kGreen, "\xAE");
            SetColor(s, palette::kCyan);
            // The 3 counts the key and its two guillemets. " Grunts" has 7 characters, so its cell
            // takes 10 and 10 spaces fill the column of 20. " Chemical Weapons" has 17 and fills
            // it exactly; a longer label in the first column would push the others to the right.
            const int cell = 3 + static_cast<int>(f.label.size());
            if (col == 0) {
                SendText(s, std::string(f.label) + Spaces(20 - cell));
            } else if (col == 1) {
                SendText(s, std::string(f.label) + Spaces(22 - cell));
            } else {
                SendLine(s, f.label);
            }
        }
    }

    SendText(s, palette::kBrightBlue, Rule(s, 77));
    NewLine(s);
    SendText(s, palette::kBrightYellow, Spaces(23) + "[");
    SendText(s, palette::kMagenta, sysop::kMenuSelection);
    SendText(s, palette::kBrightYellow, "]");
    SetColor(s, palette::kBracket);
    SendText(s, " " + std::string(sysop::kAnswerBrackets));
    StepBackIntoBrackets(s);
    SetColor(s, palette::kAnswer);
}

void EditNumber(Session& s, const EditField& f) {
    GangRecord& g = s.rivalGang;
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendText(s, "Old Value - ");
    SendNumberLine(s, f.wide ? g.*f.wide : std::int32_t{g.*f.narrow});
    SendText(s, sysop::kNewValue);
    if (f.brightInput) SetColor(s, palette::kBrightYellow);
    else SetColor(s, palette::kPlainText);
    const ParsedNumber n = ParseNumber(InputKeys(s, 20));
    // The answer is a 32-bit number, so only the 16-bit fields need the narrowing.
    if (f.wide) g.*f.wide = n.value;
    else g.*f.narrow = Wrap16(n.value);
}

// Works on a reference into s.rivalGang, so the old name has to be shown before the answer is
// assigned over it.
void EditText(Session& s, const EditField& f) {
    std::string& text = s.rivalGang.*f.text;
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendText(s, "Old Value - ");
    SendLine(s, text);
    SendText(s, sysop::kNewValue);
    // Up to 50 characters may be typed whatever the field holds; those beyond its capacity are
    // dropped without a message. Cutting from position 0 is valid for an empty answer too.
    text = InputLine(s, 50).substr(0, f.capacity);
}

// Returns a pointer into the constant table, valid as long as the program runs, or null when no
// row has the key. Callers must test for null.
const EditField* FindField(const std::string& key) {
    if (key.size() != 1) return nullptr;
    for (const EditField& f : kEditFields)
        if (f.key == key[0]) return &f;
    return nullptr;
}

}  // namespace

// Returns only for a key that isn't on the menu, after Enter. Both editors come back to this menu
// when they return, while Q ends the whole run by throwing.
void GameEditor(Session& s) {
    for (;;) {
        DrawGameEditor(s);
        const std::string key = UpperCase(InputKeys(s, 1));
        if (key == "Q") {
            SendText(s, palette::kBrightYellow, "]");
            NewLine(s);
            NewLine(s);
            SendText(s, palette::kPlainText, "Now Returning You To ");
            SendLine(s, palette::kBrightYellow, s.drop.systemName);
            NewLine(s);
            NewLine(s);
            PressEnter(s);
            throw EndOfRun{1};
        }
        if (key != "1" && key != "2") {
            PressEnter(s);
            return;
        }
        SendText(s, palette::kBrightYellow, "]");
        NewLine(s);
        if (key == "1") ConfigEditor(s);
        else PlayerEditor(s);
    }
}

namespace {

// Reads the gang at `slot` afresh (other nodes may have changed or moved it
// since the last screen) and the number of gangs; false when the gang file
// is busy on another node (the sysop told).
bool ReadEditedGang(Session& s, std::int32_t slot, std::int32_t& count) {
    // Stays false both when the file can't be opened and when Read gets no gang from the slot;
    // either way the run ends below. A refused lock instead returns before s.rivalGang and count
    // are touched.
    bool found = false;
    {
        const auto lock = LockForCaller(s, kGangLockName, LockMode::Shared);
        if (!lock) return false;
        std::optional<GangFile> file = GangFile::TryOpenExisting();
        if (file) {
            // Taken under the same lock as the record, so the limit for + belongs to the file the
            // gang was read from.
            count = file->Count();
            found = file->Read(slot, s.rivalGang);
            file->Close();
        }
    }
    // The message waits for Enter: no lock is held over it.
    if (!found) GangFileMissing(s);
    // Copied before anything is typed, so from here on the two records differ only by the sysop's
    // edit.
    s.rivalGangBase = s.rivalGang;
    return true;
}

}  // namespace

// Starts at gang 1 and clears the screen once. A key that is neither navigation nor a field leaves
// the editor, as does a refused lock.
void PlayerEditor(Session& s) {
    ClearScreen(s);
    std::int32_t count = 0;
    std::int32_t current = 1;
    for (;;) {
        if (!ReadEditedGang(s, current, count)) return;
        DrawPlayerEditor(s);
        const std::string key = InputKeys(s, 1);
        const EditField* field = FindField(key);
        if (key != "+" && key != "-" && key != "Q" && field == nullptr) return;
        SetColor(s, palette::kBrightBlue);
        SendLine(s, "]");
        if (key == "+") {
            NewLine(s);
            // At the last gang + changes nothing: with 3 gangs, current stays at 3 and the same
            // gang is read and drawn again.
            if (current < count) ++current;
        } else if (key == "-") {
            if (current > 1) --current;
        } else if (key == "Q") {
            NewLine(s);
            // Each field was stored as it was typed, so a write refused
            // here (the sysop told) loses nothing.
            static_cast<void>(WriteRival(s, MergeRule::TakeChanges));
            return;
        } else {
            // The text pointer is tested first because EditNumber can't handle a row that has
            // neither wide nor narrow.
            if (field->text) EditText(s, *field);
            else EditNumber(s, *field);
            // The value typed replaces the stored one; what other nodes
            // changed meanwhile in the other fields is kept.
            if (!WriteRival(s, MergeRule::TakeChanges)) continue;
            // Reached only when the write went through. After a refused one the loop starts over,
            // and reading the gang again drops the typed value from s.rivalGang.
            NewLine(s);
            // A text answer was typed in 0;37 already; a number's input
            // colour may differ.
            if (!field->text) SetColor(s, palette::kPlainText);
            SendText(s, std::string(sysop::kValueChanged) + std::string(field->closingDots, '.'));
            if (field->pause) PressEnter(s);
        }
    }
}

}  // namespace kv
