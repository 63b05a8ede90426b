/*
 * Runs the nine dialogues that hire men or build up the headquarters, all through one routine,
 * RunHire. Each dialogue is a constant Hire record giving the gang member to raise, the price
 * factor, the texts and the few ways it departs from the others. RunHire prices one unit from the
 * number already held, offers a maximum, reads a count, and then either refuses it with nothing
 * changed or takes the cash and raises the holding in the session's current gang. The public
 * functions at the end only pair a menu entry with its record.
 */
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

// Selects how RunHire finds the price and the maximum: PerHead uses the unrounded price,
// BodyGuards a whole one with a floor of 4, and Headquarters the PerHead price with the holding
// kept to 100.
enum class Pricing { PerHead, BodyGuards, Headquarters };

// One hire dialogue; most of them share the defaults.
struct Hire {
    // Has no default and must be set in every record: left out, it would be a null member pointer,
    // which RunHire uses without a test.
    std::int32_t GangRecord::*holding;
    std::string_view prompt;
    // Price of one unit for each unit already held, so the price climbs with the holding: at 3.0,
    // a gang with 10 grunts pays 30 for the next.
    double factor;
    // Stands in when the factor times the holding is 0, as it is for the first purchase, and so
    // keeps the division by the price defined. The BodyGuards pricing does not read it.
    double priceWhenZero = 4.0;
    Pricing pricing = Pricing::PerHead;
    bool lineReader = false;     // reads with InputLine rather than InputKeys
    bool answerInYellow = true;  // else the answer is echoed in the bracket blue
    bool upperLimit = true;      // judges are never refused for too many
    Color tooManyColor = palette::kRefusal;
    std::string_view tooMany{};  // not shown without upperLimit
    bool whiteAfterTooMany = false;
    std::string_view negative;
    std::string_view thanks;
    bool closingNewLine = true;
};

// Members not named in a record keep the defaults of Hire, so changing a default changes each
// record that leaves it out. The named ones must stay in the order Hire declares them, or the
// initializer does not compile.
constexpr Hire kGrunts{.holding = &GangRecord::grunts,
                       .prompt = "Buy How Many Grunts?  ",
                       .factor = 3.0,
                       .tooMany = "You Can't Buy That Many!!",
                       .negative = "[Invalid] - Value is Negative.",
                       .thanks = "Thank You For Shopping With Us!",
                       .closingNewLine = false};
constexpr Hire kHenchmen{.holding = &GangRecord::henchmen,
                         .prompt = "Buy How Many HenchMen? ",
                         .factor = 3.5,
                         .tooMany = "You Can't Buy That Many!!",
                         .negative = "[Invalid] - Value is Negative.",
                         .thanks = "Thanks for Shopping With Us!"};
constexpr Hire kAccountants{.holding = &GangRecord::accountants,
                            .prompt = "PayRoll How Many Accountants? ",
                            .factor = 3.9,
                            .tooMany = "You Can't Hire That Many!!",
                            .whiteAfterTooMany = true,
                            .negative = "You can't payroll negative amounts of accountants.",
                            .thanks = "Thanks For Shopping With Us!"};
constexpr Hire kLawyers{.holding = &GangRecord::lawyers,
                        .prompt = "PayRoll How Many Lawyers? ",
                        .factor = 2.0,
                        .tooMany = "You Can't Buy That Many!!",
                        .negative = "You cannot buy negative Lawyers.",
                        .thanks = "Thanks for Shopping With Us!"};
// With upperLimit off, the maximum shown is what an empty answer buys and does not bound a typed
// count.
constexpr Hire kJudges{.holding = &GangRecord::judges,
                       .prompt = "PayRoll How Many Judges? ",
                       .factor = 4.3,
                       .upperLimit = false,
                       .negative = "You cannot buy negative Judges.",
                       .thanks = "Thanks for Shopping With Us!"};
constexpr Hire kPolicemen{.holding = &GangRecord::policemen,
                          .prompt = "PayRoll How Many PoliceMen? ",
                          .factor = 4.7,
                          .lineReader = true,
                          .tooMany = "You Can't Buy That Many!!",
                          .negative = "You can't payroll negative amounts of cops.",
                          .thanks = "Thanks For Shopping With Us!"};
constexpr Hire kBodyGuards{.holding = &GangRecord::bodyGuards,
                           .prompt = "How Many Bodyguards To Hire? ",
                           .factor = 4.9,
                           .pricing = Pricing::BodyGuards,
                           .answerInYellow = false,
                           .tooMany = "You Can't Hire That Many!!",
                           .whiteAfterTooMany = true,
                           .negative = "You can't hire negative BodyGuards.",
                           .thanks = "Thanks For Shopping With Us!!"};
constexpr Hire kHitMen{.holding = &GangRecord::hitMen,
                       .prompt = "Buy How Many HitMen? ",
                       .factor = 5.0,
                       .tooManyColor = palette::kBrightMagenta,
                       .tooMany = "You Can't Buy That Many!",
                       .negative = "[Invalid] - Value is Negative.",
                       .thanks = "Thanks for Shopping With Us!"};
// The holding here is a percentage, so the count typed is in points, and the first point costs 10
// rather than 4.
constexpr Hire kHeadquarters{.holding = &GangRecord::headquarters,
                             .prompt = "Build Up How Many % of Your HeadQuarters? ",
                             .factor = 7.0,
                             .priceWhenZero = 10.0,
                             .pricing = Pricing::Headquarters,
                             .answerInYellow = false,
                             .tooMany = "You Can't Build Up That Much!!!",
                             .whiteAfterTooMany = true,
                             .negative = "[Invalid] - Value is Negative.",
                             .thanks = "Thanks For Shopping With Us!!"};

void RunHire(Session& s, const Hire& h) {
    GangRecord& g = s.currentGang;
    std::int32_t& held = g.*h.holding;
    ShowSupplyList(s);
    NewLine(s);

    double price;
    std::int32_t maximum;
    if (h.pricing == Pricing::BodyGuards) {
        // Rounded before the floor is applied: 3 guards give 14.7 and so 15, while none give 0,
        // which becomes 4.
        price = RoundHalfEven(h.factor * held);
        if (price < 4) price = 4;
        maximum = RoundHalfEven(g.cash / price);
    } else {
        // Left as a fraction so that rounding falls on the whole bill and not on each head: 11
        // henchmen make the price 38.5.
        price = h.factor * held;
        if (price == 0) price = h.priceWhenZero;
        maximum = RoundHalfAway(g.cash / price);
    }
    // The answer may be as long as the affordable count, before any cap.
    const int limit = DecimalLength(maximum);
    if (h.pricing == Pricing::Headquarters) {
        if (maximum > 100) maximum = 100;
        // At 85 percent built with 30 affordable, the sum of 115 passes 100 and the offer becomes
        // 15. The sum is taken in 64 bits so that it cannot overflow before the comparison.
        if (std::int64_t{held} + maximum > 100) maximum = Wrap32(100 - std::int64_t{held});
    }

    SendAmountPrompt(s, palette::kPlainText, h.prompt, maximum);
    if (h.answerInYellow) SetColor(s, palette::kBrightYellow);

    const std::string answer = h.lineReader ? InputLine(s, limit) : InputKeys(s, limit);
    const std::int32_t count = ParseNumber(answer).value;
    const bool empty = IsEmptyAnswer(answer);

    // A gang in debt can have a negative maximum, and then even a typed 0 is above it and ends
    // here. This has to come before any change to cash or holding, since the return undoes
    // nothing.
    if (h.upperLimit && count > maximum) {
        NewLine(s);
        SendLine(s, h.tooManyColor, h.tooMany);
        SetColor(s, palette::kReset);
        if (h.whiteAfterTooMany) SetColor(s, palette::kPlainText);
        NewLine(s);
        return;
    }
    // Without the upper limit an empty answer with no money would buy a
    // negative maximum, that is sell men at the purchase price.
    if (count < 0 || (!h.upperLimit && empty && maximum < 0)) {
        NewLine(s);
        SendLine(s, h.negative);
        NewLine(s);
        return;
    }

    std::int32_t bought = count;
    if (empty) {
        // Nothing was typed, so the count taken is printed where the answer would have stood.
        SendNumberLine(s, palette::kBrightYellow, maximum);
        bought = maximum;
    } else {
        NewLine(s);
    }
    // The whole batch goes at the price found before the purchase. Three henchmen at 38.5 come to
    // 115.5, which rounds to the even 116.
    g.cash = Sub32(g.cash, RoundHalfEven(bought * price));
    held = Add32(held, bought);

    SetColor(s, palette::kPlainText);
    NewLine(s);
    SendLine(s, h.thanks);
    if (h.closingNewLine) NewLine(s);
}

}  // namespace

// These keep the Hire records private to this file while the menus call plain functions.
void HireGrunts(Session& s) { RunHire(s, kGrunts); }
void HireHenchmen(Session& s) { RunHire(s, kHenchmen); }
void HireAccountants(Session& s) { RunHire(s, kAccountants); }
void HireLawyers(Session& s) { RunHire(s, kLawyers); }
void HireJudges(Session& s) { RunHire(s, kJudges); }
void HirePolicemen(Session& s) { RunHire(s, kPolicemen); }
void HireBodyGuards(Session& s) { RunHire(s, kBodyGuards); }
void HireHitMen(Session& s) { RunHire(s, kHitMen); }
void BuildHeadquarters(Session& s) { RunHire(s, kHeadquarters); }

}  // namespace kv
