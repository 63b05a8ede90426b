#include <cstdint>

#include "door/combat/combat.h"
#include "door/data/config_file.h"
#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/economy/economy.h"
#include "door/play/gang_screens.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/session/player.h"
#include "door/session/turn_texts.h"

namespace kv {

namespace {

void PlayOneTurn(Session& s) {
    s.turnUnderway = true;
    StatusScreen(s);
    DailyEarnings(s);
    FoodVendor(s);
    Upkeep(s);
    BankVisit(s);
    PurchaseMenu(s);
    AttackPhase(s);

    GangRecord& g = s.currentGang;
    g.turnsLeft = Sub16(g.turnsLeft, 1);
    // Keeps falling below 0: from then on it counts the turns played since
    // protection ended.
    g.protection = Sub16(g.protection, 1);
    s.turnUnderway = false;
    NewLine(s);
    NewLine(s);

    RescoreAndSave(s);
    SaveGang(s);
    WriteScoreFiles(s);
    SaveConfig(s);
}

// The deposit is made after the turn's save, so it reaches the gang file
// with the next save (the next turn's, or the one on leaving the menu).
void OfferDeposit(Session& s) {
    GangRecord& g = s.currentGang;
    if (AskYesNo(s, turn::kBankCashQuestion) != 'Y') return;
    NewLine(s);
    SendText(s, palette::kPlainText, "$");
    SendNumber(s, palette::kBrightYellow, g.cash);
    SetColor(s, palette::kPlainText);
    SendLine(s, " Deposited.");
    PressEnter(s);
    g.bank = Add32(g.bank, g.cash);
    g.cash = 0;
    NewLine(s);
}

}  // namespace

void PlayTurns(Session& s) {
    bool stop = false;
    do {
        PlayOneTurn(s);

        SetColor(s, palette::kPlainText);
        NewLine(s);
        SendText(s, "You Have ");
        SendNumber(s, palette::kFigure, s.currentGang.turnsLeft);
        SendLine(s, palette::kPlainText, " turns left....");
        NewLine(s);

        stop = AskYesNo(s, turn::kContinueQuestion) == 'N';
        SetColor(s, palette::kPlainText);
        NewLine(s);
        OfferDeposit(s);
    } while (!stop && s.currentGang.turnsLeft > 0);

    s.currentGang.lastPlayDay = s.todayStamp;
}

}  // namespace kv
