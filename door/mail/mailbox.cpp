/*
 * Runs the caller's side of the mail: telling how much is waiting, showing it, deleting what was
 * shown, and composing new messages. Mail belongs to a gang by name, so reading and deleting use
 * the same addressee test. Each step that touches the mail file may find it busy; the caller is
 * then told and the step is given up, not retried.
 */
#include <optional>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/data/mail_file.h"
#include "door/mail/mail.h"
#include "door/mail/mail_texts.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

// A message is the caller's when its addressee, upper-cased, is the
// caller's gang name upper-cased.
MailAddressee AddressedTo(const std::string& gangName) {
    // The upper-cased name is captured by value, so the test stays valid after gangName is gone.
    return [me = UpperCase(gangName)](const MailRecord& m) { return UpperCase(m.toName) == me; };
}

// nullopt (the caller told) when the mail is busy on another node.
std::optional<std::vector<MailRecord>> CallersMail(Session& s) {
    MailRead read = ReadMailFor(AddressedTo(s.currentGang.gangName));
    if (read.outcome == FileOutcome::Busy) {
        TellBusy(s);
        return std::nullopt;
    }
    // A member of a local isn't moved on return by itself; without std::move the whole list would
    // be copied.
    return std::move(read.mine);
}

// Callers build both forms, whichever is sent; the temporary strings behind the views last until
// this call returns.
void Frame(Session& s, std::string_view ansi, std::string_view plain) { SendLine(s, s.ansiEnabled ? ansi : plain); }

void MessageTop(Session& s) {
    Frame(s, "\xAF\xB0\xB1\xB2\xB3 " + Repeat("\xC4", 42) + "- \xB3\xB2\xB1\xB0\xAE",
          "--->> ------------------------------------------- <<---");
}

void MessageRule(Session& s) {
    Frame(s, Repeat("\xC4", 55), "--=-------------------------------------------------=--");
}

// Both forms are 75 characters wide: 37 pairs and one more to close.
void ComposingFrame(Session& s) { Frame(s, Repeat("\xC4\xCD", 37) + "\xC4", Repeat("-=", 37) + "-"); }

}  // namespace

// Returns nothing about a busy file, so SendMail goes on to its PressEnter either way.
void PostMail(Session& s, const MailRecord& m) {
    if (AppendMail(m) == FileOutcome::Busy) TellBusy(s);
}

void CheckMailbox(Session& s) {
    const auto mail = CallersMail(s);
    // No value means busy, already told; an empty list is a real answer and is reported as 0
    // pieces.
    if (!mail) return;
    const auto waiting = static_cast<std::int32_t>(mail->size());
    NewLine(s);
    SendText(s, palette::kBrightYellow, "You have ");
    SendNumber(s, palette::kBrightBlue, waiting);
    SendLine(s, palette::kBrightYellow, " pieces of mail waiting...");
    NewLine(s);
    if (waiting == 0) return;
    SetColor(s, palette::kBrightRed);
    const char answer = AskYesNo(s, mailbox::kReadQuestion);
    SetColor(s, palette::kBrightYellow);
    // ReadMail loads the mail again, so the count above may be out of date by then.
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
    SetColor(s, palette::kMagenta);
    SendText(s, mailbox::kDeleting);
    // Hands over the very records shown along with the test, since more mail may have come in
    // while the caller was reading.
    if (DeleteShownMail(mine, AddressedTo(s.currentGang.gangName)) == FileOutcome::Busy) {
        TellBusy(s);
        return;
    }
    SendLine(s, palette::kBrightYellow, mailbox::kDeleted);
}

void ShowMailMessage(Session& s, const MailRecord& m) {
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kBrightBlue);
    MessageTop(s);
    // The pairs refer to m's own strings without copying them, which holds as m outlives the
    // array.
    const std::pair<std::string_view, const std::string&> header[] = {{"     From     : ", m.fromName},
                                                                      {"     To       : ", m.toName},
                                                                      {mailbox::kSubjectLabel, m.subject}};
    for (const auto& [label, value] : header) {
        SendText(s, palette::kBrightWhite, label);
        SendLine(s, palette::kBrightYellow, value);
    }
    SetColor(s, palette::kRule);
    MessageRule(s);
    // All four lines are shown; an unused one appears as a bare mark.
    for (const auto& line : m.textLines) {
        SendText(s, palette::kBrightGreen, mailbox::kLineMark);
        SendLine(s, palette::kPlainText, line);
    }
    SetColor(s, palette::kRule);
    MessageRule(s);
    NewLine(s);
    PressEnter(s);
    NewLine(s);
}

void SendMail(Session& s) {
    NewLine(s);
    SetColor(s, palette::kBrightGreen);
    // Only 'N' turns back here, whereas CheckMailbox goes on only at 'Y'.
    if (AskYesNo(s, mailbox::kSendQuestion) == 'N') {
        PressEnter(s);
        return;
    }
    ClearScreen(s);
    SendLine(s, palette::kBrightGreen, "You may now enter the mail, and four lines of text.");
    NewLine(s);
    SetColor(s, palette::kBrightBlue);
    ComposingFrame(s);

    MailRecord m;
    SendText(s, palette::kPlainText, mailbox::kToQuestion);
    SetColor(s, palette::kBrightMagenta);
    // Kept as typed: the case doesn't matter, because AddressedTo upper-cases both names.
    m.toName = InputLine(s, 40);
    NewLine(s);

    SendText(s, palette::kPlainText, "From      : ");
    SendLine(s, palette::kBrightYellow, s.currentGang.gangName);
    m.fromName = s.currentGang.gangName;

    SendText(s, palette::kPlainText, mailbox::kSubjectQuestion);
    SetColor(s, palette::kBrightMagenta);
    m.subject = InputLine(s, 40);
    NewLine(s);

    SetColor(s, palette::kBrightBlue);
    ComposingFrame(s);
    for (auto& line : m.textLines) {
        SendText(s, palette::kBrightRed, mailbox::kLineMark);
        SetColor(s, palette::kPlainText);
        line = InputLine(s, 70);
        NewLine(s);
        // An empty line ends the text, and the lines after it stay empty: two lines and a blank
        // leave the third and fourth blank. The message is posted even when the first line is
        // empty.
        if (line.empty()) break;
    }
    SetColor(s, palette::kBrightBlue);
    ComposingFrame(s);
    PostMail(s, m);
    PressEnter(s);
}

}  // namespace kv
