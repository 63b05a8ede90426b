/*
 * Turns men back into cash at a third of their price factor and lets operations go without
 * payment. SellMenu lists the kinds and turns one key into a kind number; SellItems then works
 * from that kind's row in kKinds, except for kind 5, which it hands to ReleaseOperations. All
 * changes are made to the session's currentGang in memory, and nothing here writes the record out.
 * SellMenu returns after one attempt, whether or not it sold something.
 */
#include <array>
#include <string>
#include <string_view>

#include "door/economy/economy.h"
#include "door/economy/shop_text.h"
#include "door/formats/gang_record.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"

namespace kv {
namespace {

// One line of the sell menu. The position in kKinds is the kind number less one, and
// ReleaseOperations takes its refusal text from row 4, so reordering the rows means changing the
// code that counts on them.
struct SaleKind {
    std::string_view label;
    std::string_view name;
    // Must not be applied to a record while null, which is why SellItems sends kind 5 elsewhere
    // before it looks at the row.
    std::int32_t GangRecord::*holding;  // none for the release of operations
    // A sale pays a third of this for each man: 3.0 pays 1 and 4.5 would pay 1.50, rounded once
    // over the whole lot and not per man.
    double factor;
    std::string_view refusal;
};

// Indexed by kind - 1.
constexpr std::array<SaleKind, 9> kKinds{{
    {"  Grunts", "Grunts", &GangRecord::grunts, 3.0, "You Don't have that many!"},
    {"  Henchmen", "HenchMen", &GangRecord::henchmen, 3.5, "You Don't have that many!"},
    {"  BodyGuards", "BodyGuards", &GangRecord::bodyGuards, 4.9, "You Don't have that many!"},
    {"  HitMen", "HitMen", &GangRecord::hitMen, 5.0, "You Don't Have that many!"},
    {"  Release Operation (No Money!)", "TOTAL Operations", nullptr, 0.0, "You Don't have that many Operations!"},
    {"  Judges", "Judges", &GangRecord::judges, 4.3, "You Don't have that many!"},
    {"  Lawyers", "Lawyers", &GangRecord::lawyers, 2.0, "You Don't have that many!"},
    {"  Accountants", "Accountants", &GangRecord::accountants, 3.9, "You Don't have that many!"},
    {"  Police Officers", "Police Officers", &GangRecord::policemen, 4.7, "You Don't Have that many!"},
}};
// A kind number counted from 1, so it stands for row 6 of kKinds.
constexpr std::int16_t kLawyersKind = 7;

struct ReleaseType {
    std::string_view label;
    std::int32_t GangRecord::*holding;
};

// The row order is the numbering printed to the player, and the answer less one indexes this
// table. The labels are padded to one width so that the counts line up.
constexpr std::array<ReleaseType, 5> kReleaseTypes{{
    {"Casinos                             ", &GangRecord::casinos},
    {"Drug Cartels                        ", &GangRecord::drugCartels},
    {"Racqueteering Operations            ", &GangRecord::racketeering},
    {"Food Vendors                        ", &GangRecord::foodVendors},
    {"Turf                                ", &GangRecord::territory},
}};

constexpr std::string_view kCheating = "That would be cheating - wouldn't it.";

void SendRule(Session& s) { SendLine(s, palette::kBrightBlue, Repeat(s.ansiEnabled ? "\xC4" : "-", 42)); }

// Asks for the number first and the type second, so the number is checked twice: against all
// operations together, then against the type chosen. Nothing changes until both checks have
// passed.
void ReleaseOperations(Session& s) {
    GangRecord& g = s.currentGang;
    NewLine(s);
    SendText(s, palette::kBrightYellow, "Sell How Many ");
    SendText(s, palette::kBrightCyan, "TOTAL Operations");
    NewLine(s);
    SendText(s, palette::kBrightMagenta, "Release How Many Operations? ");
    const std::int32_t n = ParseNumber(InputKeys(s, 10)).value;
    // Releasing a negative number would hand out operations for nothing.
    if (n < 0) {
        NewLine(s);
        SendLine(s, kCheating);
        NewLine(s);
        return;
    }
    // This is only an upper bound. The chosen type may hold fewer than the total, so the number is
    // compared again with that one holding below.
    if (n > OperationsCount(g)) {
        NewLine(s);
        SendLine(s, kKinds[4].refusal);
        NewLine(s);
        return;
    }
    SetColor(s, palette::kBrightYellow);
    NewLine(s);
    NewLine(s);
    SendText(s, palette::kBrightWhite, "Which Operation Type To Release?     ");
    SendLine(s, palette::kBrightRed, "[YOU OWN]");
    SetColor(s, palette::kBrightBlue);
    SendLine(s, std::string(46, '~'));
    for (std::size_t i = 0; i < kReleaseTypes.size(); ++i) {
        SendText(s, palette::kBrightYellow, " " + std::to_string(i + 1) + " - ");
        SendText(s, palette::kBrightGreen, kReleaseTypes[i].label);
        SendNumberLine(s, palette::kFigure, g.*kReleaseTypes[i].holding);
    }
    NewLine(s);
    shop::SendKey(s, "[", "1-5", "]", palette::kBracket, palette::kBrightMagenta);
    const ParsedNumber type = ParseNumber(InputKeys(s, 1));
    // An answer that is not a number abandons the release with the record untouched.
    if (!type.ok) return;
    if (type.value >= 1 && type.value <= 5) {
        std::int32_t& held = g.*kReleaseTypes[static_cast<std::size_t>(type.value - 1)].holding;
        if (n > held) {
            NewLine(s);
            SendLine(s, "You Don't have that many!");
            return;
        }
        // At this point n is at least 0 and no larger than the holding, so the result cannot fall
        // below zero.
        held = Sub32(held, n);
    }
    NewLine(s);
    SendLine(s, "Operation(s) Released!");
}

}  // namespace

void SellItems(Session& s, std::int16_t kind) {
    // Has to come before the row is used: kind 5 has a null holding, and applying that to the
    // record would be undefined behaviour.
    if (kind == 5) {
        ReleaseOperations(s);
        return;
    }
    // A key that names no item sells nothing.
    if (kind < 1 || kind > 9) {
        NewLine(s);
        return;
    }
    const SaleKind& k = kKinds[static_cast<std::size_t>(kind - 1)];
    GangRecord& g = s.currentGang;
    // A reference into currentGang, so the assignments below change the gang itself.
    std::int32_t& held = g.*k.holding;

    NewLine(s);
    SendText(s, palette::kBrightYellow, "Sell How Many ");
    SendText(s, palette::kBrightCyan, k.name);
    SendText(s, palette::kBracket, " [");
    SendNumber(s, palette::kFigure, held);
    SendText(s, palette::kBracket, "] ");
    const std::string answer = InputKeys(s, DecimalLength(held));
    const std::int32_t n = ParseNumber(answer).value;

    // An empty answer sells the whole holding. It is tested before n is looked at, because n then
    // comes from parsing an empty text.
    if (IsEmptyAnswer(answer)) {
        SetColor(s, palette::kBrightYellow);
        SendNumberLine(s, held);
        // Computed before the holding is cleared, as it depends on it. Ten hit men pay 5.0 * 10 /
        // 3 = 16.67, rounded to 17. Lawyers go by their factor here too, so nine of them bring 2.0
        // * 9 / 3 = 6, while typing 9 brings 9.
        std::int32_t payment = RoundHalfEven(k.factor * held / 3.0);
        // A holding below zero would give a negative payment and take cash away; it pays nothing
        // instead, and the holding still becomes 0.
        if (payment < 1) payment = 0;
        held = 0;
        g.cash = Add32(g.cash, payment);
        return;
    }
    NewLine(s);
    if (n > held) {
        NewLine(s);
        SendLine(s, k.refusal);
        return;
    }
    // A negative number gets past the check above, since it is smaller than a normal holding.
    // Without this test, subtracting it would add men.
    if (n < 0) {
        NewLine(s);
        SendLine(s, kCheating);
        NewLine(s);
        return;
    }
    // Both checks leave n between 0 and the holding. The payment then follows from n alone: four
    // hit men bring 5.0 * 4 / 3 = 6.67, rounded to 7.
    held = Sub32(held, n);
    // Lawyers sold one by one fetch a dollar each.
    g.cash = Add32(g.cash, kind == kLawyersKind ? n : RoundHalfEven(k.factor * n / 3.0));
}

void SellMenu(Session& s) {
    for (;;) {
        NewLine(s);
        SendRule(s);
        for (std::size_t i = 0; i < kKinds.size(); ++i) {
            shop::SendKey(s, "[", std::to_string(i + 1), "]", palette::kBrightYellow, palette::kBrightCyan);
            SendLine(s, palette::kPlainText, kKinds[i].label);
        }
        SendRule(s);
        SendText(s, "[");
        SendText(s, palette::kBrightMagenta, "Sell Which?");
        SendText(s, palette::kBracket, "] {");
        SendText(s, palette::kBrightRed, "1-9,?Q");
        SendText(s, palette::kBracket, "} ");
        const std::string key = InputKeys(s, 1);
        // An empty answer leaves just as "Q" does, so pressing Enter never reaches the number
        // parsing.
        if (key == "Q" || IsEmptyAnswer(key)) return;
        // Going round the loop again is what shows the list once more, because the list is drawn
        // at the top of each pass.
        if (key == "?") continue;
        SellItems(s, Wrap16(ParseNumber(key).value));
        return;
    }
}

}  // namespace kv
