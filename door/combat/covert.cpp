/*
 * Runs the covert operations menu: it draws the choices, reads one key and goes on to hiring
 * spies, spying on a rival, bribing grunts or informing the police. Hiring works on the session's
 * gang record alone, while the other three need a spy, ask for a gang number, open a Battlefield
 * and read the target into s.rivalGang. A rule then rolls the dice and returns an outcome, whose
 * records are copied back into the session. ReadRival has to come first, because the rules and the
 * failure mails take the rival from s.rivalGang. A rival changed by a bribe or a raid is written
 * before its losses are shown.
 */
#include <optional>
#include <string>

#include "door/combat/battle.h"
#include "door/combat/combat.h"
#include "door/combat/rules.h"
#include "door/mail/mail.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"

namespace kv {

using namespace battle;

namespace {

// The menu has always said $50; the charge has always been 40.
constexpr std::int32_t kSpyPrice = 40;
// At 41 characters this is one over kMailNameCapacity, so the sender's name goes out without its
// last letter.
constexpr std::string_view kMailerName = "VELDRAN Software via Korvash mailer v1.2a";
constexpr std::string_view kReportSubject = "Failed Covert Operations";
constexpr std::size_t kMailNameCapacity = 40;
constexpr std::size_t kMailTextCapacity = 70;

struct CovertRow {
    char key;
    std::string_view label;
};

// The keys here are only displayed. CovertMenu's switch decides what each one does and its prompt
// spells out the range 1-4, so a new row needs a change in both places.
constexpr CovertRow kCovertRows[] = {
    {'1', "  Hire Spies  ($50/Spy)"},
    {'2', "  Spy On A Rival"},
    {'3', "  Bribe Rival Grunts"},
    {'4', "  Send Informant To Police"},
};

// The first form is 1 + 18 + 1 + 18 + 1 = 39 bytes wide, the two halves mirroring each other
// around the middle; the second is the plain form of the same line.
void MenuSeparator(Session& s) {
    battle::Separator(s, "\xC4" + Repeat("\xD0\xD2", 9) + "\xC4" + Repeat("\xD2\xD0", 9) + "\xC4",
                      "-*-*-*-*-*-*-*-*-*---*-*-*-*-*-*-*-*-*-");
}

void ResultsSeparator(Session& s) { battle::Separator(s, Repeat("\xC4", 40), Repeat("-", 40)); }

// A blinking red line, the colours reset after it.
void Alarm(Session& s, std::string_view message) {
    SendLine(s, palette::kRefusal, message);
    SetColor(s, palette::kReset);
}

// Text shorter than the capacity comes back whole, since substr stops at the end of the text; an
// empty text gives an empty string.
std::string Cut(std::string_view text, std::size_t capacity) { return std::string(text.substr(0, capacity)); }

// The mail goes to whichever gang is in s.rivalGang, so the target must have been read before this
// is called. Each line is copied by Cut, which lets callers pass strings joined on the spot.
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
    if (white == White::BeforeBreak) SetColor(s, palette::kPlainText);
    NewLine(s);
    if (white == White::AfterBreak) SetColor(s, palette::kPlainText);
}

// Enter buys the offered maximum and a typed number buys that many. With 1000 in cash the offer is
// 25; typing 10 adds 10 spies and takes 400, leaving 600. Both refusals return before the record
// is touched.
void HireSpies(Session& s) {
    GangRecord& me = s.currentGang;
    NewLine(s);
    const std::int32_t most = RoundHalfAway(me.cash / 40.0);
    SendText(s, palette::kPlainText, "Buy How Many Spies? ");
    SendText(s, palette::kBlue, "[");
    SendNumber(s, palette::kCyan, most);
    SendText(s, palette::kBlue, "] ");
    SetColor(s, palette::kAnswer);
    const std::string answer = InputKeys(s, DecimalLength(most));
    const bool empty = IsEmptyAnswer(answer);
    // Enter alone reads as 0 here, so a maximum below 0 refuses it.
    const std::int32_t typed = ParseNumber(answer).value;
    if (typed > most) {
        Warn(s, "You Can't Buy That Many!!", White::None);
        return;
    }
    // Enter with a maximum below 0 has already been refused above, so from here on only a typed
    // number can make the count negative.
    const std::int32_t count = empty ? most : typed;
    if (empty) {
        SendNumberLine(s, palette::kFigure, most);
    } else {
        NewLine(s);
    }
    // Selling spies back here would pay 40 a head out of nothing.
    if (count < 0) {
        Alarm(s, "You Can't Buy Less Than No Spies!!");
        NewLine(s);
        return;
    }
    // me refers to the session's own record, so both changes take effect at once. The price is
    // kSpyPrice, the same 40 that the maximum was divided by.
    me.spies = Add32(me.spies, count);
    me.cash = Sub32(me.cash, Mul32(count, kSpyPrice));
}

// Every operation but hiring needs a spy.
bool HasSpy(Session& s, std::string_view alarm, White white) {
    // The spy is only checked for here, not used up; whether one is lost is decided by the outcome
    // of the operation.
    if (s.currentGang.spies >= 1) return true;
    Warn(s, alarm, white);
    return false;
}

// Reads at most three keys and leaves the judging to the caller, which narrows the value to 16
// bits and tests it against the gang file.
ParsedNumber AskGangNumber(Session& s, std::string_view question, bool cyanAnswer) {
    NewLine(s);
    SendText(s, palette::kPlainText, question);
    if (cyanAnswer) SetColor(s, palette::kAnswer);
    return ParseNumber(InputKeys(s, 3));
}

// Only reads the rival it is given, and waits for Enter at the end so that the figures stay on
// screen before anything else is sent.
void ShowSpyReport(Session& s, const GangRecord& rival) {
    SendLine(s, "SUCCESS!!");
    NewLine(s);
    SetColor(s, palette::kBrightBlue);
    ResultsSeparator(s);
    SendLine(s, palette::kBrightYellow, "           Covert Spying Results");
    NewLine(s);
    const auto stat = [&](std::string_view label, std::int32_t n) {
        SendText(s, palette::kBrightGreen, label);
        SendNumberLine(s, palette::kFigure, n);
    };
    // This label adds 20 characters to the name, and so do the ones below it with their indent.
    // For a name of 7 characters each label is 27 wide, which puts the colons in one column.
    stat(rival.gangName + " 's -  Score      : ", rival.score);
    NewLine(s);
    // The labels stand under the " 's" of the name line.
    const std::string indent(rival.gangName.size(), ' ');
    stat(indent + "       Grunts     : ", rival.grunts);
    stat(indent + "       Henchmen   : ", rival.henchmen);
    stat(indent + "       Hitmen     : ", rival.hitMen);
    stat(indent + "       BodyGuards : ", rival.bodyGuards);
    // This row is sent piece by piece because stat ends the line after its number, and here "
    // (Total)" still has to follow. The figure adds up the four kinds of operation.
    SendText(s, palette::kBrightGreen, indent + "       Operations : ");
    SendNumber(s, palette::kFigure,
               Add32(Add32(rival.casinos, rival.racketeering), Add32(rival.drugCartels, rival.territory)));
    SendLine(s, palette::kBrightGreen, " (Total)");
    NewLine(s);
    SetColor(s, palette::kBrightBlue);
    ResultsSeparator(s);
    NewLine(s);
    PressEnter(s);
}

// A caught spy leads to a mail to the rival, a successful one to the report. The rival's record is
// only looked at, so this operation has no WriteRival.
void SpyOnRival(Session& s) {
    if (!HasSpy(s, "You don't have any spies!!", White::BeforeBreak)) return;
    const std::int16_t target = Wrap16(AskGangNumber(s, "Spy On Which Gang Number? ", false).value);
    Battlefield field(s);
    if (target > field.gangs()) {
        Warn(s, "There Aren't that many Gangs!!", White::BeforeBreak);
        return;
    }
    // A number within the count may still be no gang's slot; the operation then ends without a
    // message.
    if (!field.IsGang(target)) return;
    NewLine(s);
    SendText(s, palette::kPlainText, "Sending out your Spy.........");
    if (!field.ReadRival(target)) return;
    RandomDice dice(s.random, s.io);
    const SpyOutcome o = SpyMission(s.currentGang, s.rivalGang, dice);
    // Taken over before the outcome is examined, so the player's side of the mission counts
    // whether or not the spy was caught.
    s.currentGang = o.after.player;
    if (!o.caught) {
        ShowSpyReport(s, s.rivalGang);
        return;
    }
    // The mail is posted before the screen says that the rival has been notified.
    ReportFailedSpying(s);
    NewLine(s);
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "Your Spy was caught and drawn and quartered..");
    SendText(s, "by 4 BMWs....");
    SendText(s, palette::kBrightYellow, s.rivalGang.gangName);
    SendLine(s, palette::kBrightCyan, " has been notified....");
    NewLine(s);
}

// The bribe offered, nullopt when the offer can't be made.
std::optional<std::int32_t> AskBribe(Session& s) {
    // Enter offers all the cash, and the amount shown is also what sets how many characters may be
    // typed.
    const GangRecord& me = s.currentGang;
    SendAmountPrompt(s, palette::kPlainText, "How Much to Send as a bribe? ", me.cash);
    const std::string answer = InputLine(s, DecimalLength(me.cash));
    std::int32_t bribe = me.cash;
    if (IsEmptyAnswer(answer)) {
        SendNumberLine(s, palette::kFigure, me.cash);
    } else {
        NewLine(s);
        // Only a typed bribe is narrowed to 16 bits: with 50000 in cash, typing 40000 becomes
        // -25536 and is refused as less than nothing, while Enter offers the full 50000.
        bribe = Wrap16(ParseNumber(answer).value);
    }
    // Paying money one doesn't have, or a negative bribe, would mint cash.
    if (bribe < 0 || bribe > me.cash) {
        // The negative case is tested first, so a gang whose cash is below 0 gets that message
        // when it presses Enter.
        Alarm(s, bribe < 0 ? "A Bribe Can't Be Less Than Nothing!!" : "You Don't Have That Much Cash!!");
        NewLine(s);
        return std::nullopt;
    }
    return bribe;
}

void ShowRefusedBribe(Session& s) {
    NewLine(s);
    Alarm(s, "Your Spy Has Been Killed!");
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "They refused your offer, and took your money!!");
}

void ShowBribedGrunts(Session& s, std::int32_t gained) {
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "You bribed and recieved : ");
    SendNumber(s, palette::kBrightRed, gained);
    SendLine(s, palette::kBrightCyan, " Grunts from your Rival!");
    NewLine(s);
}

// Every check comes before the dice are rolled, so backing out at the gang number or at the amount
// costs neither the spy nor any cash.
void BribeGrunts(Session& s) {
    if (!HasSpy(s, "You Don't Have Any Spies!!", White::AfterBreak)) return;
    const std::int16_t target = Wrap16(AskGangNumber(s, "Which Gang Number to Bribe? ", true).value);
    Battlefield field(s);
    if (target > field.gangs()) {
        Warn(s, "There aren't that many gangs!!", White::None);
        return;
    }
    // The own gang is turned away before ReadRival, so the same gang is never loaded as both
    // player and rival.
    if (target == s.currentGang.gangNumber) {
        NewLine(s);
        SendLine(s, palette::kBrightCyan, "Why would you Bribe your own Gang?!");
        NewLine(s);
        return;
    }
    if (!field.IsGang(target)) return;
    if (!field.ReadRival(target)) return;
    NewLine(s);
    NewLine(s);
    const auto bribe = AskBribe(s);
    // AskBribe has already told the caller why; nothing has been offered yet.
    if (!bribe) return;

    SetColor(s, palette::kPlainText);
    NewLine(s);
    SendText(s, "Sending out your bribe offer......");
    RandomDice dice(s.random, s.io);
    const BribeOutcome o = BribeOffer(s.currentGang, s.rivalGang, *bribe, dice);
    // Both records are taken over on either answer, because a refused offer still costs the
    // briber. Only an accepted one goes on to write the rival.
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

// Takes the name and the losses from the outcome alone, so it can be shown after the session's
// rival has been replaced.
void ShowRaid(Session& s, const InformantOutcome& o) {
    if (!o.believed) {
        NewLine(s);
        NewLine(s);
        SetColor(s, palette::kBrightCyan);
        SendLine(s, "The Police Decide you are a drugged");
        SendLine(s, "up liar out for a few laughs.......");
        SendLine(s, "And don't do anything about the ");
        SendLine(s, "Informant's Information!");
        NewLine(s);
        return;
    }
    SendLine(s, "SUCCESS!");
    NewLine(s);
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "The Police Follow the information and");
    SendText(s, "make a bust on ");
    SendLine(s, palette::kBrightGreen, o.after.rival.gangName);
    NewLine(s);
    SendText(s, palette::kPlainText, "They Grabbed ");
    SendNumber(s, palette::kFigure, o.grunts);
    SendLine(s, palette::kPlainText, " Grunts,");
    SendText(s, palette::kPlainText, "and ");
    SendNumber(s, palette::kFigure, o.henchmen);
    SendLine(s, palette::kPlainText, " Henchmen!!");
    NewLine(s);
}

// Unlike the spying and bribing prompts, this one has no message for a number above the gang
// count: IsGang turns it away silently.
void SendInformant(Session& s) {
    if (!HasSpy(s, "You Don't have any Spies!!", White::BeforeBreak)) return;
    const ParsedNumber answer = AskGangNumber(s, "Which Gang Number to Inform on? ", false);
    const std::int16_t target = Wrap16(answer.value);
    // An answer that is no number ends the operation before its value is compared with any gang.
    if (!answer.ok) return;
    if (target == s.currentGang.gangNumber) {
        NewLine(s);
        SendLine(s, palette::kBrightCyan, "Why would you inform on yourself!?!!?");
        NewLine(s);
        return;
    }
    Battlefield field(s);
    if (!field.IsGang(target)) return;
    if (!field.ReadRival(target)) return;
    NewLine(s);
    SendText(s, palette::kPlainText, "Sending Informant..........");
    RandomDice dice(s.random, s.io);
    const InformantOutcome o = InformOn(s.currentGang, s.rivalGang, dice);
    s.rivalGang = o.after.rival;
    // A tip that is not believed skips the write and still reaches ShowRaid, which then prints the
    // mocking text. A believed one is shown only once the rival's losses are on file.
    if (o.believed && !field.WriteRival()) return;
    ShowRaid(s, o);
}

}  // namespace

// Draws the menu and reads nothing, so it can be shown without starting an operation.
void ShowCovertMenu(Session& s) {
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kBlue);
    MenuSeparator(s);
    SendLine(s, palette::kRed, "         Covert Operations Menu");
    NewLine(s);
    for (const auto& row : kCovertRows) {
        SendText(s, palette::kBlue, "<<");
        SendText(s, palette::kRed, std::string(1, row.key));
        SendText(s, palette::kBlue, ">>");
        SendLine(s, palette::kGreen, row.label);
    }
    NewLine(s);
    SetColor(s, palette::kBlue);
    MenuSeparator(s);
    NewLine(s);
}

// Runs at most one operation and returns. Enter does nothing, either because it is no number or
// because its value matches no case.
void CovertMenu(Session& s) {
    ShowCovertMenu(s);
    SendText(s, palette::kBlue, "[");
    SendText(s, palette::kPlainText, "Covert Menu");
    SendText(s, palette::kBlue, "] {");
    SendText(s, palette::kRed, "1-4,<ENTER>");
    SetColor(s, palette::kBlue);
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

// Needs the spying gang in s.currentGang and its target in s.rivalGang. The label before the name
// takes 26 of the 70 characters, so a name of up to 44 fits uncut.
void ReportFailedSpying(Session& s) {
    PostReport(s, "        Reporting Failed Spying Attempt", "The Attempt Was Made By - " + s.currentGang.gangName,
               "His Spy Was Executed At Your Hands.", "                      -=* VELDRAN Software *=-");
}

// Has the same needs as ReportFailedSpying. Here 31 characters follow the name, so one longer than
// 39 would push the end of the sentence past the cut at 70.
void ReportFailedBribe(Session& s) {
    PostReport(s, "         Reporting on Failed Covert Operations : ",
               s.currentGang.gangName + " attempted to Bribe your Grunts",
               "Into his army. His Spy was murdered by your Men.",
               "                             -=* VELDRAN Software *=-");
}

}  // namespace kv
