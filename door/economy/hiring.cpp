#include <string>
#include <string_view>

#include "door/data/gang_record.h"
#include "door/economy/economy.h"
#include "door/economy/shop_text.h"
#include "door/runtime/input.h"
#include "door/runtime/numbers.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {
namespace {

enum class Pricing { PerHead, BodyGuards, Headquarters };

struct Hire {
    std::int32_t GangRecord::*holding;
    std::string_view prompt;
    double factor;
    double priceWhenZero;
    Pricing pricing;
    bool lineReader;        // reads with InputLine rather than InputKeys
    bool answerInYellow;    // else the answer is echoed in the bracket blue
    bool upperLimit;        // judges are never refused for too many
    Color tooManyColor;
    std::string_view tooMany;
    bool whiteAfterTooMany;
    std::string_view negative;
    std::string_view thanks;
    bool closingNewLine;
};

constexpr Color kBlink{5, 31};

constexpr Hire kGrunts{&GangRecord::grunts, "Buy How Many Grunts?  ", 3.0, 4.0, Pricing::PerHead, false, true, true,
                       kBlink, "You Can't Buy That Many!!", false, "[Invalid] - Value is Negative.",
                       "Thank You For Shopping With Us!", false};
constexpr Hire kHenchmen{&GangRecord::henchmen, "Buy How Many HenchMen? ", 3.5, 4.0, Pricing::PerHead, false, true,
                         true, kBlink, "You Can't Buy That Many!!", false, "[Invalid] - Value is Negative.",
                         "Thanks for Shopping With Us!", true};
constexpr Hire kAccountants{&GangRecord::accountants, "PayRoll How Many Accountants? ", 3.9, 4.0, Pricing::PerHead,
                            false, true, true, kBlink, "You Can't Hire That Many!!", true,
                            "You can't payroll negative amounts of accountants.", "Thanks For Shopping With Us!",
                            true};
constexpr Hire kLawyers{&GangRecord::lawyers, "PayRoll How Many Lawyers? ", 2.0, 4.0, Pricing::PerHead, false, true,
                        true, kBlink, "You Can't Buy That Many!!", false, "You cannot buy negative Lawyers.",
                        "Thanks for Shopping With Us!", true};
constexpr Hire kJudges{&GangRecord::judges, "PayRoll How Many Judges? ", 4.3, 4.0, Pricing::PerHead, false, true,
                       false, kBlink, "", false, "You cannot buy negative Judges.", "Thanks for Shopping With Us!",
                       true};
constexpr Hire kPolicemen{&GangRecord::policemen, "PayRoll How Many PoliceMen? ", 4.7, 4.0, Pricing::PerHead, true,
                          true, true, kBlink, "You Can't Buy That Many!!", false,
                          "You can't payroll negative amounts of cops.", "Thanks For Shopping With Us!", true};
constexpr Hire kBodyGuards{&GangRecord::bodyGuards, "How Many Bodyguards To Hire? ", 4.9, 4.0, Pricing::BodyGuards,
                           false, false, true, kBlink, "You Can't Hire That Many!!", true,
                           "You can't hire negative BodyGuards.", "Thanks For Shopping With Us!!", true};
constexpr Hire kHitMen{&GangRecord::hitMen, "Buy How Many HitMen? ", 5.0, 4.0, Pricing::PerHead, false, true, true,
                       Color{1, 35}, "You Can't Buy That Many!", false, "[Invalid] - Value is Negative.",
                       "Thanks for Shopping With Us!", true};
constexpr Hire kHeadquarters{&GangRecord::headquarters, "Build Up How Many % of Your HeadQuarters? ", 7.0, 10.0,
                             Pricing::Headquarters, false, false, true, kBlink, "You Can't Build Up That Much!!!",
                             true, "[Invalid] - Value is Negative.", "Thanks For Shopping With Us!!", true};

void RunHire(Session& s, const Hire& h) {
    GangRecord& g = s.currentGang;
    std::int32_t& held = g.*h.holding;
    ShowSupplyList(s);
    NewLine(s);

    double price;
    std::int32_t maximum;
    if (h.pricing == Pricing::BodyGuards) {
        price = RoundHalfEven(h.factor * held);
        if (price < 4) price = 4;
        maximum = RoundHalfEven(g.cash / price);
    } else {
        price = h.factor * held;
        if (price == 0) price = h.priceWhenZero;
        maximum = RoundHalfAway(g.cash / price);
    }
    // The answer may be as long as the affordable count, before any cap.
    const int limit = DecimalLength(maximum);
    if (h.pricing == Pricing::Headquarters) {
        if (maximum > 100) maximum = 100;
        if (std::int64_t{held} + maximum > 100) maximum = Wrap32(100 - std::int64_t{held});
    }

    SendAmountPrompt(s, {0, 37}, h.prompt, maximum);
    if (h.answerInYellow) SetColor(s, 1, 33);

    const std::string answer = h.lineReader ? InputLine(s, limit) : InputKeys(s, limit);
    const std::int32_t count = ParseNumber(answer).value;
    const bool empty = IsEmptyAnswer(answer);

    if (h.upperLimit && count > maximum) {
        NewLine(s);
        SetColor(s, h.tooManyColor.attribute, h.tooManyColor.foreground);
        SendLine(s, h.tooMany);
        SetColor(s, 0, 0);
        if (h.whiteAfterTooMany) SetColor(s, 0, 37);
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
        SetColor(s, 1, 33);
        SendNumberLine(s, maximum);
        bought = maximum;
    } else {
        NewLine(s);
    }
    g.cash = Sub32(g.cash, RoundHalfEven(bought * price));
    held = Add32(held, bought);

    SetColor(s, 0, 37);
    NewLine(s);
    SendLine(s, h.thanks);
    if (h.closingNewLine) NewLine(s);
}

}  // namespace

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
