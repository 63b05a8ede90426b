#include <optional>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/data/mail_file.h"
#include "door/mail/mail.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

// A message is the caller's when its addressee, upper-cased, is the
// caller's gang name upper-cased.
MailAddressee AddressedTo(const std::string& gangName) {
    return [me = UpperCase(gangName)](const MailRecord& m) { return UpperCase(m.toName) == me; };
}

// nullopt (the caller told) when the mail is busy on another node.
std::optional<std::vector<MailRecord>> CallersMail(Session& s) {
    MailRead read = ReadMailFor(AddressedTo(s.currentGang.gangName));
    if (read.outcome == FileOutcome::Busy) {
        TellBusy(s);
        return std::nullopt;
    }
    return std::move(read.mine);
}

void Frame(Session& s, std::string_view ansi, std::string_view plain) { SendLine(s, s.ansiEnabled ? ansi : plain); }

void MessageTop(Session& s) {
    Frame(s, "\xAF\xB0\xB1\xB2\xB3 " + Repeat("\xC4", 42) + "- \xB3\xB2\xB1\xB0\xAE",
          "--->> ------------------------------------------- <<---");
}

void MessageRule(Session& s) {
    Frame(s, Repeat("\xC4", 55), "--=-------------------------------------------------=--");
}

void ComposingFrame(Session& s) { Frame(s, Repeat("\xC4\xCD", 37) + "\xC4", Repeat("-=", 37) + "-"); }

}  // namespace

void PostMail(Session& s, const MailRecord& m) {
    if (AppendMail(m) == FileOutcome::Busy) TellBusy(s);
}

void CheckMailbox(Session& s) {
    const auto mail = CallersMail(s);
    if (!mail) return;
    const auto waiting = static_cast<std::int32_t>(mail->size());
    NewLine(s);
    SendText(s, {1, 33}, "You have ");
    SendNumber(s, {1, 34}, waiting);
    SendLine(s, {1, 33}, " pieces of mail waiting...");
    NewLine(s);
    if (waiting == 0) return;
    SetColor(s, 1, 31);
    const char answer = AskYesNo(s, "Read Your Mail? ");
    SetColor(s, 1, 33);
    if (answer == 'Y') ReadMail(s);
}

void ReadMail(Session& s) {
    // The caller's keys are awaited between the two locked steps, never
    // with the lock held.
    const auto read = CallersMail(s);
    if (!read) return;
    const std::vector<MailRecord>& mine = *read;
    for (const auto& m : mine) ShowMailMessage(s, m);
    NewLine(s);
    SetColor(s, 0, 35);
    SendText(s, "Deleting Recieved Mail............");
    if (DeleteShownMail(mine, AddressedTo(s.currentGang.gangName)) == FileOutcome::Busy) {
        TellBusy(s);
        return;
    }
    SendLine(s, {1, 33}, "DONE!");
}

void ShowMailMessage(Session& s, const MailRecord& m) {
    NewLine(s);
    NewLine(s);
    SetColor(s, 1, 34);
    MessageTop(s);
    const std::pair<std::string_view, const std::string&> header[] = {{"     From     : ", m.fromName},
                                                                      {"     To       : ", m.toName},
                                                                      {"     Subject  : ", m.subject}};
    for (const auto& [label, value] : header) {
        SendText(s, {1, 37}, label);
        SendLine(s, {1, 33}, value);
    }
    SetColor(s, 1, 34);
    MessageRule(s);
    for (const auto& line : m.textLines) {
        SendText(s, {1, 32}, ">> ");
        SendLine(s, {0, 37}, line);
    }
    SetColor(s, 1, 34);
    MessageRule(s);
    NewLine(s);
    PressEnter(s);
    NewLine(s);
}

void SendMail(Session& s) {
    NewLine(s);
    SetColor(s, 1, 32);
    if (AskYesNo(s, "Would you like to send mail? ") == 'N') {
        PressEnter(s);
        return;
    }
    ClearScreen(s);
    SendLine(s, {1, 32}, "You may now enter the mail, and four lines of text.");
    NewLine(s);
    SetColor(s, 1, 34);
    ComposingFrame(s);

    MailRecord m;
    SendText(s, {0, 37}, "To        : ");
    SetColor(s, 1, 35);
    m.toName = InputLine(s, 40);
    NewLine(s);

    SendText(s, {0, 37}, "From      : ");
    SendLine(s, {1, 33}, s.currentGang.gangName);
    m.fromName = s.currentGang.gangName;

    SendText(s, {0, 37}, "Subject   : ");
    SetColor(s, 1, 35);
    m.subject = InputLine(s, 40);
    NewLine(s);

    SetColor(s, 1, 34);
    ComposingFrame(s);
    for (auto& line : m.textLines) {
        SendText(s, {1, 31}, ">> ");
        SetColor(s, 0, 37);
        line = InputLine(s, 70);
        NewLine(s);
        if (line.empty()) break;
    }
    SetColor(s, 1, 34);
    ComposingFrame(s);
    PostMail(s, m);
    PressEnter(s);
}

}  // namespace kv
