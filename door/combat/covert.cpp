#include <optional>
#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/combat/rules.h"
#include "door/mail/mail.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

using namespace battle;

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

// Where an operation that ends at a warning turns the colour back to 0;37.
enum class White { None, BeforeBreak, AfterBreak };

// The alarm on a line between blank ones.
void Warn(Session& s, std::string_view alarm, White white) {
    NewLine(s);
    Alarm(s, alarm);
    if (white == White::BeforeBreak) SetColor(s, 0, 37);
    NewLine(s);
    if (white == White::AfterBreak) SetColor(s, 0, 37);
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
        Warn(s, "You Can't Buy That Many!!", White::None);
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

// Every operation but hiring needs a spy.
bool HasSpy(Session& s, std::string_view alarm, White white) {
    if (s.currentGang.spies >= 1) return true;
    Warn(s, alarm, white);
    return false;
}

ParsedNumber AskGangNumber(Session& s, std::string_view question, bool cyanAnswer) {
    NewLine(s);
    SendText(s, {0, 37}, question);
    if (cyanAnswer) SetColor(s, 1, 36);
    return ParseNumber(InputKeys(s, 3));
}

void ShowSpyReport(Session& s, const GangRecord& rival) {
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
    SetColor(s, 1, 34);
    ResultsSeparator(s);
    NewLine(s);
    PressEnter(s);
}

void SpyOnRival(Session& s) {
    if (!HasSpy(s, "You don't have any spies!!", White::BeforeBreak)) return;
    const std::int16_t target = Wrap16(AskGangNumber(s, "Spy On Which Gang Number? ", false).value);
    Battlefield field(s);
    if (target > field.gangs()) {
        Warn(s, "There Aren't that many Gangs!!", White::BeforeBreak);
        return;
    }
    if (!field.IsGang(target)) return;
    NewLine(s);
    SendText(s, {0, 37}, "Sending out your Spy.........");
    if (!field.ReadRival(target)) return;
    SessionDice dice(s);
    const SpyOutcome o = SpyMission(s.currentGang, s.rivalGang, dice);
    s.currentGang = o.after.player;
    if (!o.caught) {
        ShowSpyReport(s, s.rivalGang);
        return;
    }
    ReportFailedSpying(s);
    NewLine(s);
    SetColor(s, 1, 36);
    SendLine(s, "Your Spy was caught and drawn and quartered..");
    SendText(s, "by 4 BMWs....");
    SendText(s, {1, 33}, s.rivalGang.gangName);
    SendLine(s, {1, 36}, " has been notified....");
    NewLine(s);
}

// The bribe offered, nullopt when the offer can't be made.
std::optional<std::int32_t> AskBribe(Session& s) {
    const GangRecord& me = s.currentGang;
    SendAmountPrompt(s, {0, 37}, "How Much to Send as a bribe? ", me.cash);
    const std::string answer = InputLine(s, DecimalLength(me.cash));
    std::int32_t bribe = me.cash;
    if (IsEmptyAnswer(answer)) {
        SendNumberLine(s, {1, 36}, me.cash);
    } else {
        NewLine(s);
        bribe = Wrap16(ParseNumber(answer).value);
    }
    // Paying money one doesn't have, or a negative bribe, would mint cash.
    if (bribe < 0 || bribe > me.cash) {
        Alarm(s, bribe < 0 ? "A Bribe Can't Be Less Than Nothing!!" : "You Don't Have That Much Cash!!");
        NewLine(s);
        return std::nullopt;
    }
    return bribe;
}

void ShowRefusedBribe(Session& s) {
    NewLine(s);
    Alarm(s, "Your Spy Has Been Killed!");
    SetColor(s, 1, 36);
    SendLine(s, "They refused your offer, and took your money!!");
}

void ShowBribedGrunts(Session& s, std::int32_t gained) {
    SetColor(s, 1, 36);
    SendLine(s, "You bribed and recieved : ");
    SendNumber(s, {1, 31}, gained);
    SendLine(s, {1, 36}, " Grunts from your Rival!");
    NewLine(s);
}

void BribeGrunts(Session& s) {
    if (!HasSpy(s, "You Don't Have Any Spies!!", White::AfterBreak)) return;
    const std::int16_t target = Wrap16(AskGangNumber(s, "Which Gang Number to Bribe? ", true).value);
    Battlefield field(s);
    if (target > field.gangs()) {
        Warn(s, "There aren't that many gangs!!", White::None);
        return;
    }
    if (target == s.currentGang.gangNumber) {
        NewLine(s);
        SendLine(s, {1, 36}, "Why would you Bribe your own Gang?!");
        NewLine(s);
        return;
    }
    if (!field.IsGang(target)) return;
    if (!field.ReadRival(target)) return;
    NewLine(s);
    NewLine(s);
    const auto bribe = AskBribe(s);
    if (!bribe) return;

    SetColor(s, 0, 37);
    NewLine(s);
    SendText(s, "Sending out your bribe offer......");
    SessionDice dice(s);
    const BribeOutcome o = BribeOffer(s.currentGang, s.rivalGang, *bribe, dice);
    s.currentGang = o.after.player;
    s.rivalGang = o.after.rival;
    if (!o.accepted) {
        ReportFailedBribe(s);
        ShowRefusedBribe(s);
        return;
    }
    // The rival's answer is known before the grunts change hands.
    Alarm(s, "They Have Accepted Your Offer!!!");
    if (!field.WriteRival()) return;  // the rival kept its grunts
    ShowBribedGrunts(s, o.gained);
}

void ShowRaid(Session& s, const InformantOutcome& o) {
    if (!o.believed) {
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
    SendLine(s, {1, 32}, o.after.rival.gangName);
    NewLine(s);
    SendText(s, {0, 37}, "They Grabbed ");
    SendNumber(s, {1, 36}, o.grunts);
    SendLine(s, {0, 37}, " Grunts,");
    SendText(s, {0, 37}, "and ");
    SendNumber(s, {1, 36}, o.henchmen);
    SendLine(s, {0, 37}, " Henchmen!!");
    NewLine(s);
}

void SendInformant(Session& s) {
    if (!HasSpy(s, "You Don't have any Spies!!", White::BeforeBreak)) return;
    const ParsedNumber answer = AskGangNumber(s, "Which Gang Number to Inform on? ", false);
    const std::int16_t target = Wrap16(answer.value);
    if (!answer.ok) return;
    if (target == s.currentGang.gangNumber) {
        NewLine(s);
        SendLine(s, {1, 36}, "Why would you inform on yourself!?!!?");
        NewLine(s);
        return;
    }
    Battlefield field(s);
    if (!field.IsGang(target)) return;
    if (!field.ReadRival(target)) return;
    NewLine(s);
    SendText(s, {0, 37}, "Sending Informant..........");
    SessionDice dice(s);
    const InformantOutcome o = InformOn(s.currentGang, s.rivalGang, dice);
    s.rivalGang = o.after.rival;
    if (o.believed && !field.WriteRival()) return;
    ShowRaid(s, o);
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
