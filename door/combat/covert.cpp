/*
 * Runs the covert operations: hiring spies, spying, bribing grunts and informing the police. One
 * table describes the menu, and a row with an outcome function goes through ActOnRival, which
 * checks the target, reads the rival, calls the function and applies the Deed it returns. The
 * outcome functions do not change the gangs themselves; they return the changed records, whether
 * the rival must be written, and how to show the result. The row without one goes to HireSpies,
 * which works on the player's gang alone. The menu is shown once per call.
 */
#include "door/combat/covert.h"

#include <algorithm>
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
using namespace covert;

namespace {

// The menu has always said $50; the charge has always been 40.
constexpr std::int32_t kSpyPrice = 40;
// The most characters a report keeps of a name and of a text line; PostReport cuts anything
// longer.
constexpr std::size_t kMailNameCapacity = 40;
constexpr std::size_t kMailTextCapacity = 70;

// The box-drawing form is 1 + 18 + 1 + 18 + 1 = 39 bytes wide, its two halves mirroring each
// other.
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

// A Silent refusal prints nothing and a Line goes to the shared Refuse; only an Alarm reaches the
// code below the switch. Alarm resets the colours, so the plain text colour has to be set after
// it, before or after the line break as the row asks.
void Refuse(Session& s, const Refusal& r) {
    switch (r.kind) {
        case Refusal::Kind::Silent: return;
        case Refusal::Kind::Line: battle::Refuse(s, {palette::kBrightCyan, r.text}); return;
        case Refusal::Kind::Alarm: break;
    }
    NewLine(s);
    Alarm(s, r.text);
    if (r.white == White::BeforeBreak) SetColor(s, palette::kPlainText);
    NewLine(s);
    if (r.white == White::AfterBreak) SetColor(s, palette::kPlainText);
}

// Text shorter than the capacity comes back whole, and empty text is fine, because starting at
// position 0 is valid for any length.
std::string Cut(std::string_view text, std::size_t capacity) { return std::string(text.substr(0, capacity)); }

// Addresses the mail to whatever gang is in rivalGang, so the target must have been read first.
// The lines may be views of temporary strings: they live until the call returns, and Cut copies
// them into the record.
void PostReport(Session& s, std::string_view line1, std::string_view line2, std::string_view line3,
                std::string_view line4) {
    MailRecord m;
    m.toName = Cut(s.rivalGang.gangName, kMailNameCapacity);
    m.fromName = Cut(kReportFrom, kMailNameCapacity);
    m.subject = std::string(kReportSubject);
    m.textLines = {Cut(line1, kMailTextCapacity), Cut(line2, kMailTextCapacity), Cut(line3, kMailTextCapacity),
                   Cut(line4, kMailTextCapacity)};
    PostMail(s, m);
}

// Mail the gang in rivalGang about a failed operation of currentGang.
void ReportFailedSpying(Session& s) {
    PostReport(s, "        Reporting Failed Spying Attempt", std::string(kSpiedBy) + s.currentGang.gangName,
               "His Spy Was Executed At Your Hands.", "                      -=* VELDRAN Software *=-");
}

void ReportFailedBribe(Session& s) {
    PostReport(s, "         Reporting on Failed Covert Operations : ", s.currentGang.gangName + std::string(kBribedBy),
               "Into his army. His Spy was murdered by your Men.",
               "                             -=* VELDRAN Software *=-");
}

// Changes only currentGang in the session; no gang file is opened here.
void HireSpies(Session& s, const Operation& op) {
    GangRecord& me = s.currentGang;
    NewLine(s);
    // Rounds to the nearest whole number rather than down: cash of 130 gives 3.25 and so 3, cash
    // of 150 gives 3.75 and so 4.
    const std::int32_t most = RoundHalfAway(me.cash / 40.0);
    SendText(s, palette::kPlainText, op.question);
    SendText(s, palette::kBlue, "[");
    SendNumber(s, palette::kCyan, most);
    SendText(s, palette::kBlue, "] ");
    SetColor(s, palette::kAnswer);
    // The answer may be as long as the offered maximum: a maximum of 250 takes three characters.
    const std::string answer = InputKeys(s, DecimalLength(most));
    const bool empty = IsEmptyAnswer(answer);
    // Enter alone reads as 0 here, so a maximum below 0 refuses it.
    const std::int32_t typed = ParseNumber(answer).value;
    if (typed > most) {
        Refuse(s, {Refusal::Kind::Alarm, kTooManySpies});
        return;
    }
    // Enter alone takes the maximum, while text that is no number has parsed as 0 and hires
    // nobody.
    const std::int32_t count = empty ? most : typed;
    if (empty) {
        SendNumberLine(s, palette::kFigure, most);
    } else {
        NewLine(s);
    }
    // Selling spies back here would pay 40 a head out of nothing.
    if (count < 0) {
        Alarm(s, kNoSpiesBelowNone);
        NewLine(s);
        return;
    }
    me.spies = Add32(me.spies, count);
    // Three spies take 120 from the cash, at the price in kSpyPrice and not the one in the menu
    // label.
    me.cash = Sub32(me.cash, Mul32(count, kSpyPrice));
}

void ShowSpyReport(Session& s, const GangRecord& rival) {
    SendLine(s, kSpyReturned);
    NewLine(s);
    SetColor(s, palette::kBrightBlue);
    ResultsSeparator(s);
    SendLine(s, palette::kBrightYellow, "           Covert Spying Results");
    NewLine(s);
    const auto stat = [&](std::string_view label, std::int32_t n) {
        SendText(s, palette::kBrightGreen, label);
        SendNumberLine(s, palette::kFigure, n);
    };
    stat(rival.gangName + " 's -  Score      : ", rival.score);
    NewLine(s);
    // The labels stand under the " 's" of the name line.
    const std::string indent(rival.gangName.size(), ' ');
    stat(indent + "       Grunts     : ", rival.grunts);
    stat(indent + "       Henchmen   : ", rival.henchmen);
    stat(indent + "       Hitmen     : ", rival.hitMen);
    stat(indent + "       BodyGuards : ", rival.bodyGuards);
    SendText(s, palette::kBrightGreen, indent + "       Operations : ");
    // The four kinds of operation are shown as one sum: 2 casinos, 1 racket, no cartels and 4
    // territories read as 7.
    SendNumber(s, palette::kFigure,
               Add32(Add32(rival.casinos, rival.racketeering), Add32(rival.drugCartels, rival.territory)));
    SendLine(s, palette::kBrightGreen, " (Total)");
    NewLine(s);
    SetColor(s, palette::kBrightBlue);
    ResultsSeparator(s);
    NewLine(s);
    PressEnter(s);
}

// The report goes out first and names the gang in rivalGang, which ActOnRival has set by the time
// it calls this.
void ShowCaughtSpy(Session& s) {
    ReportFailedSpying(s);
    NewLine(s);
    SetColor(s, palette::kBrightCyan);
    SendLine(s, kSpyCaught);
    SendText(s, "by 4 BMWs....");
    SendText(s, palette::kBrightYellow, s.rivalGang.gangName);
    SendLine(s, palette::kBrightCyan, " has been notified....");
    NewLine(s);
}

// Neither result asks for the rival to be written. The report reads the rival from the session it
// is given when shown, not from the outcome.
std::optional<Deed> SpyOnRival(Session& s, Dice& dice) {
    const battle::SpyOutcome o = SpyMission(s.currentGang, s.rivalGang, dice);
    if (o.caught) return Deed{o.after, false, ShowCaughtSpy};
    return Deed{o.after, false, [](Session& t) { ShowSpyReport(t, t.rivalGang); }};
}

// The bribe offered, nullopt when the offer can't be made.
std::optional<std::int32_t> AskBribe(Session& s) {
    const GangRecord& me = s.currentGang;
    SendAmountPrompt(s, palette::kPlainText, kBribeQuestion, me.cash);
    const std::string answer = InputLine(s, DecimalLength(me.cash));
    std::int32_t bribe = me.cash;
    if (IsEmptyAnswer(answer)) {
        SendNumberLine(s, palette::kFigure, me.cash);
    } else {
        NewLine(s);
        // Only a typed offer is wrapped to 16 bits, and that happens before the range check: 40000
        // becomes -25536 and is refused as less than nothing. Enter offers the whole cash
        // unwrapped, and a cash below 0 is refused the same way.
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
    ReportFailedBribe(s);
    NewLine(s);
    Alarm(s, "Your Spy Has Been Killed!");
    SetColor(s, palette::kBrightCyan);
    SendLine(s, kBribeRefused);
}

void ShowBribedGrunts(Session& s, std::int32_t gained) {
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "You bribed and recieved : ");
    SendNumber(s, palette::kBrightRed, gained);
    SendLine(s, palette::kBrightCyan, " Grunts from your Rival!");
    NewLine(s);
}

// An offer that can't be made returns nullopt, and ActOnRival then leaves both gangs as they were.
// A refused bribe changes no rival record on file, but an accepted one does, so the grunts gained
// are announced only after that write has succeeded.
std::optional<Deed> BribeGrunts(Session& s, Dice& dice) {
    NewLine(s);
    NewLine(s);
    const auto bribe = AskBribe(s);
    if (!bribe) return std::nullopt;
    SetColor(s, palette::kPlainText);
    NewLine(s);
    SendText(s, "Sending out your bribe offer......");
    const battle::BribeOutcome o = BribeOffer(s.currentGang, s.rivalGang, *bribe, dice);
    if (!o.accepted) return Deed{o.after, false, ShowRefusedBribe};
    // The rival's answer is known before the grunts change hands.
    Alarm(s, kBribeAccepted);
    // gained is captured by value, because o no longer exists when the deed is shown.
    return Deed{o.after, true, [gained = o.gained](Session& t) { ShowBribedGrunts(t, gained); }};
}

// Continues the line that "Sending Informant" left open: "SUCCESS!" lands right behind its dots,
// while the disbelieved case breaks the line first.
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

std::optional<Deed> SendInformant(Session& s, Dice& dice) {
    const battle::InformantOutcome o = InformOn(s.currentGang, s.rivalGang, dice);
    // The whole outcome is copied into the lambda, since it must outlive this function. The rival
    // is written only when the police believed the informant.
    return Deed{o.after, o.believed, [o](Session& t) { ShowRaid(t, o); }};
}

const std::vector<Operation>& Table() {
    using Kind = Refusal::Kind;
    // Built on the first call and kept until the program ends, so references and spans to it stay
    // valid. The order of the rows is the order of the menu, and within a row the order of the
    // checks decides which refusal is shown.
    static const std::vector<Operation> table = {
        {.key = '1', .label = "  Hire Spies  ($50/Spy)", .question = "Buy How Many Spies? "},
        {.key = '2',
         .label = "  Spy On A Rival",
         .question = "Spy On Which Gang Number? ",
         .outcome = SpyOnRival,
         .noSpies = {Kind::Alarm, "You don't have any spies!!", White::BeforeBreak},
         .checks = {{TargetCheck::AboveGangs, {Kind::Alarm, "There Aren't that many Gangs!!", White::BeforeBreak}}},
         .sending = "Sending out your Spy.........",
         .sendsBeforeRead = true},
        {.key = '3',
         .label = "  Bribe Rival Grunts",
         .question = "Which Gang Number to Bribe? ",
         .outcome = BribeGrunts,
         .noSpies = {Kind::Alarm, "You Don't Have Any Spies!!", White::AfterBreak},
         .cyanAnswer = true,
         .checks = {{TargetCheck::AboveGangs, {Kind::Alarm, "There aren't that many gangs!!"}},
                    {TargetCheck::OwnGang, {Kind::Line, "Why would you Bribe your own Gang?!"}}}},
        {.key = '4',
         .label = "  Send Informant To Police",
         .question = "Which Gang Number to Inform on? ",
         .outcome = SendInformant,
         .noSpies = {Kind::Alarm, "You Don't have any Spies!!", White::BeforeBreak},
         .checks = {{TargetCheck::NotNumber, {}},
                    {TargetCheck::OwnGang, {Kind::Line, "Why would you inform on yourself!?!!?"}}},
         .sending = "Sending Informant.........."},
    };
    return table;
}

// Returns true when the answer breaks the check. The Battlefield is made on first need and left in
// field, so later checks and the caller use the same one.
bool Fails(const Check& c, Session& s, std::optional<Battlefield>& field, const ParsedNumber& answer,
           std::int16_t target) {
    if (c.check == TargetCheck::NotNumber) return !answer.ok;
    if (c.check == TargetCheck::OwnGang) return target == s.currentGang.gangNumber;
    // Only the other two need the number of gangs.
    if (!field) field.emplace(s);
    // AboveGangs looks only past the end: with 25 gangs, 26 fails it but 0 passes. The IsGang test
    // catches both.
    return c.check == TargetCheck::AboveGangs ? target > field->gangs() : !field->IsGang(target);
}

// Ends without a line break, so that the result can follow on the same line.
void Sending(Session& s, const Operation& op) {
    if (op.sending.empty()) return;
    NewLine(s);
    SendText(s, palette::kPlainText, op.sending);
}

// The steps depend on their order: target checks, reading the rival, the outcome, storing both
// gangs, writing the rival, and showing the result last because the screens and mails use the
// stored rival.
void ActOnRival(Session& s, const Operation& op) {
    if (s.currentGang.spies < 1) {
        Refuse(s, op.noSpies);
        return;
    }
    NewLine(s);
    SendText(s, palette::kPlainText, op.question);
    if (op.cyanAnswer) SetColor(s, palette::kAnswer);
    const ParsedNumber answer = ParseNumber(InputKeys(s, 3));
    // An answer that is no number has the value 0. Unless the row checks for that itself, it ends
    // without a message at the IsGang test below.
    const std::int16_t target = Wrap16(answer.value);
    std::optional<Battlefield> field;
    for (const Check& c : op.checks) {
        if (!Fails(c, s, field, answer, target)) continue;
        Refuse(s, c.refusal);
        return;
    }
    // Slot 0 and the slots past the end are never read, whatever the row checks.
    if (!field) field.emplace(s);
    if (!field->IsGang(target)) return;
    // Spying announces itself before the gang file is read, the informant only once the rival is
    // in memory. The bribe row has no such text here and prints its own after the offer is made.
    if (op.sendsBeforeRead) Sending(s, op);
    if (!field->ReadRival(target)) return;
    if (!op.sendsBeforeRead) Sending(s, op);
    RandomDice dice(s.random, s.io);
    // The outcome function sees both gangs as they were read and returns the changed copies; until
    // the next lines store them, nothing has happened to either gang.
    const std::optional<Deed> deed = op.outcome(s, dice);
    if (!deed) return;
    s.currentGang = deed->after.player;
    s.rivalGang = deed->after.rival;
    if (deed->writesRival && !field->WriteRival()) return;  // the rival kept what it had
    if (deed->show) deed->show(s);
}

void ShowCovertMenu(Session& s) {
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kBlue);
    MenuSeparator(s);
    SendLine(s, palette::kRed, "         Covert Operations Menu");
    NewLine(s);
    // Keys and labels come from the same table that CovertMenu searches, so a new row shows up and
    // becomes selectable together.
    for (const Operation& op : Table()) {
        SendText(s, palette::kBlue, "<<");
        SendText(s, palette::kRed, std::string(1, op.key));
        SendText(s, palette::kBlue, ">>");
        SendLine(s, palette::kGreen, op.label);
    }
    NewLine(s);
    SetColor(s, palette::kBlue);
    MenuSeparator(s);
    NewLine(s);
}

}  // namespace

namespace covert {

std::span<const Operation> Operations() { return Table(); }

// Gives "1-4,<ENTER>" with the present table. This holds as long as the keys run without gaps and
// the last row has the highest one.
std::string MenuKeys() { return std::string("1-") + Table().back().key + ",<ENTER>"; }

}  // namespace covert

void CovertMenu(Session& s) {
    ShowCovertMenu(s);
    SendText(s, palette::kBlue, "[");
    SendText(s, palette::kPlainText, "Covert Menu");
    SendText(s, palette::kBlue, "] {");
    SendText(s, palette::kRed, MenuKeys());
    SetColor(s, palette::kBlue);
    SendText(s, "} ");
    const ParsedNumber choice = ParseNumber(InputKeys(s, 1));
    // Enter alone or a letter is no number and leaves the menu.
    if (!choice.ok) return;
    const auto& table = Table();
    // The key is a character, so '0' is taken off before comparing: '3' becomes 3. The digits 0
    // and 5 to 9 find no row and leave as well.
    const auto op =
        std::find_if(table.begin(), table.end(), [&](const Operation& o) { return o.key - '0' == choice.value; });
    if (op == table.end()) return;
    // A row without an outcome is taken to be the hiring row, so a new operation on a rival needs
    // its outcome set or it would end up selling spies.
    if (op->outcome) ActOnRival(s, *op);
    else HireSpies(s, *op);
}

}  // namespace kv
