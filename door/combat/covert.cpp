#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/mail/mail.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/shared_files.h"

namespace kv {

using battle::Battlefield;

namespace {

// The menu has always said $50; the charge has always been 40.
constexpr std::int32_t kSpyPrice = 40;
constexpr std::string_view kMailerName = "VELDRAN Software via Korvash mailer v1.2a";
constexpr std::string_view kReportSubject = "Failed Covert Operations";
constexpr std::size_t kMailNameCapacity = 40;
constexpr std::size_t kMailTextCapacity = 70;

struct CovertRow {
    char key;
    std::string_view label;
};

constexpr CovertRow kCovertRows[] = {
    {'1', "  Hire Spies  ($50/Spy)"},
    {'2', "  Spy On A Rival"},
    {'3', "  Bribe Rival Grunts"},
    {'4', "  Send Informant To Police"},
};

void MenuSeparator(Session& s) {
    battle::Separator(s, "\xC4" + Repeat("\xD0\xD2", 9) + "\xC4" + Repeat("\xD2\xD0", 9) + "\xC4",
                      "-*-*-*-*-*-*-*-*-*---*-*-*-*-*-*-*-*-*-");
}

void ResultsSeparator(Session& s) { battle::Separator(s, Repeat("\xC4", 40), Repeat("-", 40)); }

// A blinking red line, the colours reset after it.
void Alarm(Session& s, std::string_view message) {
    SendLine(s, {5, 31}, message);
    SetColor(s, 0, 0);
}

std::string Cut(std::string_view text, std::size_t capacity) { return std::string(text.substr(0, capacity)); }

void PostReport(Session& s, std::string_view line1, std::string_view line2, std::string_view line3,
                std::string_view line4) {
    MailRecord m;
    m.toName = Cut(s.rivalGang.gangName, kMailNameCapacity);
    m.fromName = Cut(kMailerName, kMailNameCapacity);
    m.subject = std::string(kReportSubject);
    m.textLines = {Cut(line1, kMailTextCapacity), Cut(line2, kMailTextCapacity), Cut(line3, kMailTextCapacity),
                   Cut(line4, kMailTextCapacity)};
    PostMail(s, m);
}

void HireSpies(Session& s) {
    GangRecord& me = s.currentGang;
    NewLine(s);
    const std::int32_t most = RoundHalfAway(me.cash / 40.0);
    SendText(s, {0, 37}, "Buy How Many Spies? ");
    SendText(s, {0, 34}, "[");
    SendNumber(s, {0, 36}, most);
    SendText(s, {0, 34}, "] ");
    SetColor(s, 1, 36);
    const std::string answer = InputKeys(s, DecimalLength(most));
    const bool empty = IsEmptyAnswer(answer);
    // Enter alone reads as 0 here, so a maximum below 0 refuses it.
    const std::int32_t typed = ParseNumber(answer).value;
    if (typed > most) {
        NewLine(s);
        Alarm(s, "You Can't Buy That Many!!");
        NewLine(s);
        return;
    }
    const std::int32_t count = empty ? most : typed;
    if (empty) {
        SendNumberLine(s, {1, 36}, most);
    } else {
        NewLine(s);
    }
    // Selling spies back here would pay 40 a head out of nothing.
    if (count < 0) {
        Alarm(s, "You Can't Buy Less Than No Spies!!");
        NewLine(s);
        return;
    }
    me.spies = Add32(me.spies, count);
    me.cash = Sub32(me.cash, Mul32(count, kSpyPrice));
}

void SpyOnRival(Session& s) {
    GangRecord& me = s.currentGang;
    const GangRecord& rival = s.rivalGang;
    if (me.spies < 1) {
        NewLine(s);
        Alarm(s, "You don't have any spies!!");
        SetColor(s, 0, 37);
        NewLine(s);
        return;
    }
    NewLine(s);
    SetColor(s, 0, 37);
    SendText(s, "Spy On Which Gang Number? ");
    const std::int16_t target = Wrap16(ParseNumber(InputKeys(s, 3)).value);
    Battlefield field(s);
    if (target > field.gangs()) {
        NewLine(s);
        Alarm(s, "There Aren't that many Gangs!!");
        SetColor(s, 0, 37);
        NewLine(s);
        return;
    }
    if (!field.IsGang(target)) return;
    NewLine(s);
    SetColor(s, 0, 37);
    SendText(s, "Sending out your Spy.........");
    if (!field.ReadRival(target)) return;
    ReseedFromClock(s);
    const std::int32_t roll = RandomBelow(s, 99) + 1;
    if (roll <= 40) {
        NewLine(s);
        SetColor(s, 1, 36);
        SendLine(s, "Your Spy was caught and drawn and quartered..");
        SendText(s, "by 4 BMWs....");
        SendText(s, {1, 33}, rival.gangName);
        SendLine(s, {1, 36}, " has been notified....");
        NewLine(s);
        ReportFailedSpying(s);
        return;
    }
    SendLine(s, "SUCCESS!!");
    NewLine(s);
    SetColor(s, 1, 34);
    ResultsSeparator(s);
    SendLine(s, {1, 33}, "           Covert Spying Results");
    NewLine(s);
    const auto stat = [&](std::string_view label, std::int32_t n) {
        SendText(s, {1, 32}, label);
        SendNumberLine(s, {1, 36}, n);
    };
    stat(rival.gangName + " 's -  Score      : ", rival.score);
    NewLine(s);
    // The labels stand under the " 's" of the name line.
    const std::string indent(rival.gangName.size(), ' ');
    stat(indent + "       Grunts     : ", rival.grunts);
    stat(indent + "       Henchmen   : ", rival.henchmen);
    stat(indent + "       Hitmen     : ", rival.hitMen);
    stat(indent + "       BodyGuards : ", rival.bodyGuards);
    SendText(s, {1, 32}, indent + "       Operations : ");
    SendNumber(s, {1, 36}, Add32(Add32(rival.casinos, rival.racketeering), Add32(rival.drugCartels, rival.territory)));
    SendLine(s, {1, 32}, " (Total)");
    NewLine(s);
    me.spies = Sub32(me.spies, 1);
    SetColor(s, 1, 34);
    ResultsSeparator(s);
    NewLine(s);
    PressEnter(s);
}

void BribeGrunts(Session& s) {
    GangRecord& me = s.currentGang;
    GangRecord& rival = s.rivalGang;
    if (me.spies < 1) {
        NewLine(s);
        Alarm(s, "You Don't Have Any Spies!!");
        NewLine(s);
        SetColor(s, 0, 37);
        return;
    }
    NewLine(s);
    SendText(s, {0, 37}, "Which Gang Number to Bribe? ");
    SetColor(s, 1, 36);
    const std::int16_t target = Wrap16(ParseNumber(InputKeys(s, 3)).value);
    Battlefield field(s);
    if (target > field.gangs()) {
        NewLine(s);
        Alarm(s, "There aren't that many gangs!!");
        NewLine(s);
        return;
    }
    if (target == me.gangNumber) {
        NewLine(s);
        SendLine(s, {1, 36}, "Why would you Bribe your own Gang?!");
        NewLine(s);
        return;
    }
    if (!field.IsGang(target)) return;
    if (!field.ReadRival(target)) return;
    NewLine(s);
    NewLine(s);

    SendAmountPrompt(s, {0, 37}, "How Much to Send as a bribe? ", me.cash);
    const std::string answer = InputLine(s, DecimalLength(me.cash));
    const bool empty = IsEmptyAnswer(answer);
    std::int32_t bribe = me.cash;
    if (empty) {
        SendNumberLine(s, {1, 36}, me.cash);
    } else {
        NewLine(s);
        bribe = Wrap16(ParseNumber(answer).value);
    }
    // Paying money one doesn't have, or a negative bribe, would mint cash.
    if (bribe < 0 || bribe > me.cash) {
        Alarm(s, bribe < 0 ? "A Bribe Can't Be Less Than Nothing!!" : "You Don't Have That Much Cash!!");
        NewLine(s);
        return;
    }
    me.cash = Sub32(me.cash, bribe);

    SetColor(s, 0, 37);
    NewLine(s);
    SendText(s, "Sending out your bribe offer......");
    ReseedFromClock(s);
    const std::int32_t roll = RandomBelow(s, 99) + 1;
    bool accepted = false;
    if (roll > 60) {
        ReseedFromClock(s);
        // Money kept back makes the offer look small.
        accepted = bribe > RandomBelow(s, Mul32(me.cash, 2));
    }
    if (!accepted) {
        NewLine(s);
        Alarm(s, "Your Spy Has Been Killed!");
        SetColor(s, 1, 36);
        SendLine(s, "They refused your offer, and took your money!!");
        ReportFailedBribe(s);
        return;
    }
    Alarm(s, "They Have Accepted Your Offer!!!");
    SetColor(s, 1, 36);
    SendLine(s, "You bribed and recieved : ");
    const std::int32_t gained = RandomBelow(s, rival.grunts);
    SendNumber(s, {1, 31}, gained);
    SendLine(s, {1, 36}, " Grunts from your Rival!");
    NewLine(s);
    rival.grunts = Sub32(rival.grunts, gained);
    if (!field.WriteRival()) return;  // the rival kept its grunts
    me.grunts = Add32(me.grunts, gained);
    me.spies = Sub32(me.spies, 1);
}

void SendInformant(Session& s) {
    GangRecord& me = s.currentGang;
    GangRecord& rival = s.rivalGang;
    if (me.spies < 1) {
        NewLine(s);
        Alarm(s, "You Don't have any Spies!!");
        SetColor(s, 0, 37);
        NewLine(s);
        return;
    }
    NewLine(s);
    SetColor(s, 0, 37);
    SendText(s, "Which Gang Number to Inform on? ");
    const ParsedNumber answer = ParseNumber(InputKeys(s, 3));
    const std::int16_t target = Wrap16(answer.value);
    if (!answer.ok) return;
    if (target == me.gangNumber) {
        NewLine(s);
        SendLine(s, {1, 36}, "Why would you inform on yourself!?!!?");
        NewLine(s);
        return;
    }
    Battlefield field(s);
    if (!field.IsGang(target)) return;
    if (!field.ReadRival(target)) return;
    NewLine(s);
    SetColor(s, 0, 37);
    SendText(s, "Sending Informant..........");
    ReseedFromClock(s);
    const std::int32_t roll = RandomBelow(s, 99) + 1;
    if (roll <= 50) {
        NewLine(s);
        NewLine(s);
        SetColor(s, 1, 36);
        SendLine(s, "The Police Decide you are a drugged");
        SendLine(s, "up liar out for a few laughs.......");
        SendLine(s, "And don't do anything about the ");
        SendLine(s, "Informant's Information!");
        NewLine(s);
        return;
    }
    SendLine(s, "SUCCESS!");
    NewLine(s);
    SetColor(s, 1, 36);
    SendLine(s, "The Police Follow the information and");
    SendText(s, "make a bust on ");
    SendLine(s, {1, 32}, rival.gangName);
    NewLine(s);

    SendText(s, {0, 37}, "They Grabbed ");
    SetColor(s, 1, 36);
    ReseedFromClock(s);
    const std::int16_t grunts = Wrap16(RandomBelow(s, RoundHalfAway(rival.grunts / 8.0)));
    rival.grunts = Sub32(rival.grunts, grunts);
    SendNumber(s, grunts);
    SendLine(s, {0, 37}, " Grunts,");
    SendText(s, {0, 37}, "and ");
    SetColor(s, 1, 36);
    ReseedFromClock(s);
    const std::int16_t henchmen = Wrap16(RandomBelow(s, RoundHalfAway(rival.henchmen / 8.0)));
    rival.henchmen = Sub32(rival.henchmen, henchmen);
    SendNumber(s, henchmen);
    SendLine(s, {0, 37}, " Henchmen!!");
    NewLine(s);
    field.WriteRival();
}

}  // namespace

void ShowCovertMenu(Session& s) {
    NewLine(s);
    NewLine(s);
    SetColor(s, 0, 34);
    MenuSeparator(s);
    SendLine(s, {0, 31}, "         Covert Operations Menu");
    NewLine(s);
    for (const auto& row : kCovertRows) {
        SendText(s, {0, 34}, "<<");
        SendText(s, {0, 31}, std::string(1, row.key));
        SendText(s, {0, 34}, ">>");
        SendLine(s, {0, 32}, row.label);
    }
    NewLine(s);
    SetColor(s, 0, 34);
    MenuSeparator(s);
    NewLine(s);
}

void CovertMenu(Session& s) {
    ShowCovertMenu(s);
    SendText(s, {0, 34}, "[");
    SendText(s, {0, 37}, "Covert Menu");
    SendText(s, {0, 34}, "] {");
    SendText(s, {0, 31}, "1-4,<ENTER>");
    SetColor(s, 0, 34);
    SendText(s, "} ");
    const ParsedNumber choice = ParseNumber(InputKeys(s, 1));
    if (!choice.ok) return;
    switch (choice.value) {
        case 1: HireSpies(s); break;
        case 2: SpyOnRival(s); break;
        case 3: BribeGrunts(s); break;
        case 4: SendInformant(s); break;
        default: break;
    }
}

void ReportFailedSpying(Session& s) {
    PostReport(s, "        Reporting Failed Spying Attempt", "The Attempt Was Made By - " + s.currentGang.gangName,
               "His Spy Was Executed At Your Hands.", "                      -=* VELDRAN Software *=-");
}

void ReportFailedBribe(Session& s) {
    PostReport(s, "         Reporting on Failed Covert Operations : ",
               s.currentGang.gangName + " attempted to Bribe your Grunts",
               "Into his army. His Spy was murdered by your Men.",
               "                             -=* VELDRAN Software *=-");
}

}  // namespace kv
