/*
 * Shows the special menu and dispatches its keys, and holds two of its choices, the lottery ticket
 * and disbanding the gang. SpecialMenu draws the list once and then prompts until "Q", so a choice
 * that returns comes back to the same prompt. Buying a ticket only changes currentGang in memory.
 * Disbanding removes the gang and then leaves by throwing EndOfRun, so control does not come back
 * to the menu.
 */
#include <array>
#include <string>
#include <string_view>

#include "door/base/errors.h"
#include "door/data/gang_file.h"
#include "door/economy/economy.h"
#include "door/economy/menu_texts.h"
#include "door/economy/shop_text.h"
#include "door/play/gang_screens.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"

namespace kv {
namespace {

// The offer in BuyLotteryTicket spells the same amount out in its text, so the two have to be
// changed together.
constexpr std::int32_t kTicketPrice = 100;

void SendSeparator(Session& s) {
    SendLine(s, palette::kBrightCyan,
             s.ansiEnabled ? "\xC4" + Repeat("\xCD", 28) + "\xC4" : "-============================-");
}

// "(key)" and the start of the label; the caller ends the line.
void SendEntryStart(Session& s, std::string_view key, std::string_view label) {
    shop::SendKey(s, "(", key, ")", palette::kBrightRed, palette::kBrightYellow);
    SendText(s, palette::kPlainText, label);
}

}  // namespace

// The first four entries are written out one by one because entries 3 and 4 carry names from the
// configuration. The remaining labels are fixed and come from a table.
void ShowSpecialMenu(Session& s) {
    ClearScreen(s);
    SetColor(s, palette::kPlainText);
    SendLine(s, "    KORVASH Special Menu");
    SendSeparator(s);
    SendEntryStart(s, "1", "  DisBand Your Gang");
    SendLine(s, "");
    SendEntryStart(s, "2", "  Korvash Daily Lottery");
    SendLine(s, "");
    SendEntryStart(s, "3", "  Visit ");
    SetColor(s, palette::kBrightWhite);
    SendLine(s, s.config.bankName);
    SendEntryStart(s, "4", "  Visit ");
    // This entry changes colour within the line, which is why SendEntryStart leaves the line open
    // and an empty SendLine closes it.
    SendText(s, palette::kBrightYellow, s.config.foodVendorName);
    SendText(s, palette::kPlainText, " Food Vendor");
    SendLine(s, "");
    constexpr std::array<std::array<std::string_view, 2>, 5> rest{{
        {"5", "  See Korvash Scores"},
        {"6", "  The Black Market"},
        {"7", "  Gang -> Gang Transfer"},
        {"8", "  See your Statistics"},
        {"Q", "  Leave Special Menu"},
    }};
    for (const auto& [key, label] : rest) {
        SendEntryStart(s, key, label);
        SendLine(s, "");
    }
    SendSeparator(s);
}

void SpecialMenu(Session& s) {
    ShowSpecialMenu(s);
    for (;;) {
        NewLine(s);
        shop::SendKey(s, "[", shop::kSpecialPrompt.name, "](", palette::kBracket, palette::kPlainText);
        SendText(s, palette::kBrightRed, shop::kSpecialPrompt.numbers);
        SendText(s, palette::kBrightBlue, ",");
        SendText(s, palette::kBrightRed, shop::kSpecialPrompt.letters);
        SendText(s, palette::kBrightBlue, shop::kSpecialPrompt.close);
        SetColor(s, palette::kAnswer);
        const std::string key = UpperCase(InputKeys(s, 1));
        if (key == "Q") {
            NewLine(s);
            NewLine(s);
            return;
        }
        // "?" is the only key for which this loop itself draws the list again. A key that matches
        // no branch falls through to a fresh prompt.
        if (key == "?") ShowSpecialMenu(s);
        else if (key == "1") DisbandGang(s);
        else if (key == "2") BuyLotteryTicket(s);
        else if (key == "3") BankVisit(s);
        else if (key == "4") FoodVendor(s);
        else if (key == "5") ShowScoreboard(s);
        else if (key == "6") BlackMarket(s);
        else if (key == "7") TransferMenu(s);
        else if (key == "8") StatusScreen(s);
    }
}

void BuyLotteryTicket(Session& s) {
    GangRecord& g = s.currentGang;
    NewLine(s);
    // One ticket at a time: the field serves as a flag, and a gang that holds a ticket is turned
    // away before the question is asked.
    if (g.lotteryTicket > 0) {
        SendLine(s, palette::kRefusal, "You Already Have a Lottery Ticket!!");
        SetColor(s, palette::kReset);
        SetColor(s, palette::kPlainText);
        return;
    }
    SetColor(s, palette::kPlainText);
    SendLine(s, "Lottery Tickets Cost $100 Each!");
    if (AskYesNo(s, shop::kLotteryQuestion) == 'Y') {
        SetColor(s, palette::kBrightCyan);
        // The money is checked only after a "Y". Exactly 100 is enough and leaves 0, while 99 is
        // refused, so the plain subtraction below cannot take cash under zero.
        if (g.cash < kTicketPrice) {
            SendLine(s, "You DON'T HAVE enough Money!");
        } else {
            g.cash -= kTicketPrice;
            g.lotteryTicket = 1;
            SendLine(s, "We Hope you Hit the Lucky One!");
        }
    } else {
        SendLine(s, palette::kBrightCyan, "Thanks Anyway!");
    }
}

void DisbandGang(Session& s) {
    NewLine(s);
    SetColor(s, palette::kPlainText);
    // Every answer other than "Y" leaves the gang as it was and goes back to the menu.
    if (AskYesNo(s, shop::kDisbandQuestion) != 'Y') return;
    // On failure the session carries on with the gang still loaded, and neither the farewell nor
    // the throw is reached.
    if (!RemoveCurrentGang(s)) return;
    NewLine(s);
    SendLine(s, palette::kRefusal, shop::kDisbanded);
    SetColor(s, palette::kReset);
    SetColor(s, palette::kPlainText);
    NewLine(s);
    // Waits here so that the player can read the message before the run ends. Once the removal has
    // succeeded this function must not return normally, or the menu would go on with a gang that
    // has been removed.
    PressEnter(s);
    // The session's normal ending would write the gang back.
    throw EndOfRun{1};
}

}  // namespace kv
