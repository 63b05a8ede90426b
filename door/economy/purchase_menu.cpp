/*
 * Draws the purchase table and runs the key loop around it. PurchaseMenu shows the table once,
 * then reads one key at a time and passes it to RunMenuKey, which looks it up among the kMen rows
 * first and then among the keys for other menus and dialogues. The same rows feed the table and
 * the dispatch, so a row's printed key is also the key that runs its action. The state they share
 * is the session's currentGang: the table is drawn from it, and its cash is brought back to zero
 * after a key that leaves it negative.
 */
#include <array>
#include <string>
#include <string_view>

#include "door/combat/combat.h"
#include "door/economy/economy.h"
#include "door/economy/menu_texts.h"
#include "door/economy/shop_text.h"
#include "door/formats/game_files.h"
#include "door/formats/gang_record.h"
#include "door/runtime/display.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"

namespace kv {
namespace {

struct MenuItem {
    std::string_view key;
    std::string_view label;
    // A pointer to member rather than a value, so the constant table can be applied to whichever
    // record is current when the menu is drawn.
    std::int32_t GangRecord::*holding;
    // Multiplied by the number already held to give the shown price, so each kind gets dearer as
    // the gang grows.
    double factor;
    void (*action)(Session&);
};

// The price one more man costs as the menu shows it; the dialogues charge
// their own (lawyers at half this).
constexpr std::array<MenuItem, 8> kMen{{
    {"1", "          Grunts", &GangRecord::grunts, 3.0, HireGrunts},
    {"2", "          HenchMen", &GangRecord::henchmen, 3.5, HireHenchmen},
    {"3", "          Accountants", &GangRecord::accountants, 3.9, HireAccountants},
    {"4", "          Lawyers", &GangRecord::lawyers, 4.0, HireLawyers},
    {"5", "          Judges", &GangRecord::judges, 4.3, HireJudges},
    {"6", "          PoliceMen", &GangRecord::policemen, 4.7, HirePolicemen},
    {"7", "          Body Guards", &GangRecord::bodyGuards, 4.9, HireBodyGuards},
    {"8", "          Hit Men", &GangRecord::hitMen, 5.0, HireHitMen},
}};

constexpr std::string_view kHeadquartersLabel = "          HeadQuarters";
constexpr std::string_view kOperationsLabel = "          Operations";

// `fill` counts only the middle characters, so a rule is fill + 2 wide: 70 gives 72. The ANSI
// branch ignores both plain characters. No colour is sent here, so the caller sets it first.
void SendRule(Session& s, char plainEnd, char plainFill, int fill) {
    if (s.ansiEnabled) SendLine(s, "\xC4" + Repeat("\xCD", fill) + "\xC4");
    else SendLine(s, std::string(1, plainEnd) + std::string(static_cast<std::size_t>(fill), plainFill) + plainEnd);
}

// Key, label and the #Owned figure padded to 37 characters with the label.
void SendItemStart(Session& s, std::string_view key, std::string_view label, std::int32_t owned) {
    shop::SendKey(s, "  [", key, "]", palette::kBracket, palette::kMenuKey);
    SendText(s, palette::kCyan, label);
    const std::string number = std::to_string(owned);
    // Worked out in int so that an overlong label or number gives a negative pad, which is then
    // taken as none, instead of wrapping to a huge unsigned count. A 16-character label with 250
    // owned gets 37 - 16 - 3 = 18 blanks.
    const int pad = 37 - static_cast<int>(label.size()) - static_cast<int>(number.size());
    SendText(s, palette::kBrightRed, std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, ' ') + number);
}

// A key that matches nothing, an empty one included, does nothing here, and PurchaseMenu simply
// prompts again. "Q" never arrives because the loop handles it first.
void RunMenuKey(Session& s, const std::string& key) {
    for (const MenuItem& item : kMen)
        if (key == item.key) {
            // The action gets the whole session, since it runs its own dialogue. The return keeps
            // the key from being tested again below.
            item.action(s);
            return;
        }
    if (key == "9") BuildHeadquarters(s);
    else if (key == "0") OperationsMenu(s);
    else if (key == "*") SpecialMenu(s);
    else if (key == "S") SellMenu(s);
    else if (key == "C") CovertMenu(s);
    else if (key == "?") ShowPurchaseMenu(s);
}

}  // namespace

void ShowSupplyList(Session& s) { ShowSupplyFile(s, s.ansiEnabled ? kSupplyAnsiFileName : kSupplyTextFileName); }

void ShowPurchaseMenu(Session& s) {
    const GangRecord& g = s.currentGang;
    NewLine(s);
    NewLine(s);
    const std::string bar = s.ansiEnabled ? Repeat("\xCD", 29) : std::string(29, '=');
    const std::string end = s.ansiEnabled ? "\xC4" : "-";
    SendText(s, palette::kBrightBlue, end + bar);
    SendText(s, palette::kBrightCyan, "<Purchase Menu>");
    SendLine(s, palette::kBrightBlue, bar + end);
    NewLine(s);

    constexpr std::array<std::array<std::string_view, 2>, 5> options{{
        {"*", " Special Menu"},
        {"S", " Sell Items"},
        {"C", " Covert Operations"},
        {"Q", " Done/Continue"},
        {"?", " This Menu."},
    }};
    for (const auto& [key, label] : options) {
        shop::SendKey(s, "[", key, "]", palette::kBracket, palette::kBrightRed);
        SendLine(s, palette::kPlainText, label);
    }

    NewLine(s);
    SendLine(s, palette::kBrightYellow, "  Key        Description               #Owned                Cost/Item");
    SetColor(s, palette::kBrightRed);
    SendRule(s, '-', '=', 70);
    NewLine(s);

    for (const MenuItem& item : kMen) {
        const std::int32_t held = g.*item.holding;
        // The price follows the holding: 100 grunts at 3.0 show 300 and 10 henchmen at 3.5 show
        // 35. With none held the product is 0, which would read as free, so 4 is shown instead.
        // The value stays a double until it is printed.
        double price = item.factor * held;
        if (price == 0) price = 4;
        SendItemStart(s, item.key, item.label, held);
        SendLine(s, palette::kBrightWhite, shop::RightAligned(RoundHalfAway(price), 24));
    }
    SendItemStart(s, "9", kHeadquartersLabel, g.headquarters);
    SendText(s, palette::kBrightBlue, " % Complete");
    SetColor(s, palette::kBrightYellow);
    // Below 1 percent the figure is a flat 10; from there it is 7 for each percent built, so 40
    // percent shows 280.
    const double hqPrice = g.headquarters < 1 ? 10.0 : 7.0 * g.headquarters;
    // The width is 13 because " % Complete" has already used 11 columns: 11 + 13 equals the 24 of
    // the rows above and keeps the prices right-aligned. The 21 blanks before "N/A" below add up
    // to 24 in the same way.
    SendLine(s, shop::RightAligned(RoundHalfAway(hqPrice), 13));
    SendItemStart(s, "0", kOperationsLabel, OperationsCount(g));
    SendLine(s, palette::kBrightYellow, std::string(21, ' ') + "N/A");

    NewLine(s);
    SetColor(s, palette::kBrightRed);
    SendRule(s, '-', '=', 70);
    SendText(s, palette::kBrightYellow, " [");
    SendText(s, palette::kMagenta, "Cash - ");
    SendText(s, palette::kPlainText, "$");
    SendNumber(s, palette::kFigure, g.cash);
    SendLine(s, palette::kBrightYellow, "]");
}

void PurchaseMenu(Session& s) {
    ShowPurchaseMenu(s);
    for (;;) {
        NewLine(s);
        shop::SendKey(s, "[", shop::kPurchasePrompt.name, "](", palette::kBracket, palette::kBrightYellow);
        SendText(s, palette::kBrightRed, shop::kPurchasePrompt.numbers);
        SendText(s, palette::kBrightBlue, ",");
        SendText(s, palette::kBrightRed, shop::kPurchasePrompt.letters);
        SendText(s, palette::kBrightBlue, shop::kPurchasePrompt.close);
        SetColor(s, palette::kAnswer);
        const std::string key = UpperCase(InputKeys(s, 1));
        // Tested after UpperCase, so "q" leaves as well. This return comes before the cash
        // correction at the end of the loop, which every other key passes through.
        if (key == "Q") return;
        RunMenuKey(s, key);
        // A debt left by the payroll or a rounded-up purchase is forgiven.
        if (s.currentGang.cash < 0) s.currentGang.cash = 0;
    }
}

}  // namespace kv
