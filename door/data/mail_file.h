#pragma once
// MAIL.KOR: messages one after the other in the order they were posted,
// shared by every node. Every change happens under the mail's exclusive
// lock, every read under the shared one; a missing file is created empty.
// What a crash left of an unfinished append (a torn tail, a record that is
// not the message posted) is no message: it is never read, and the next
// step on the file cuts it off for good before anything else.
#include <functional>
#include <vector>

#include "door/data/game_locks.h"
#include "door/formats/mail_record.h"

namespace kv {

using MailAddressee = std::function<bool(const MailRecord&)>;

// The messages `isMine` picks, in order: Busy (nothing read) or Ok.
struct MailRead {
    FileOutcome outcome = FileOutcome::Ok;
    std::vector<MailRecord> mine;
};
// Where a crash's leftovers wait to be cut off, the read takes the
// exclusive lock to cut them first.
MailRead ReadMailFor(const MailAddressee& isMine);
// Rewrites MAIL.KOR without the messages that were shown (as many of each
// as were shown, among those `isMine` picks). Mail that arrived meanwhile,
// for anyone, is kept in order. Busy (nothing changed) or Ok.
[[nodiscard]] FileOutcome DeleteShownMail(const std::vector<MailRecord>& shown, const MailAddressee& isMine);
// Appends a message after the last whole one and syncs: Busy or Ok.
[[nodiscard]] FileOutcome AppendMail(const MailRecord& m);

// The game reset's mail file: there, and empty. The caller holds its lock.
void EmptyMailFile();

}  // namespace kv
