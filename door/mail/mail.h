/*
 * Entry points to a gang's mailbox; Session is needed here by name only.
 */
#pragma once
#include "door/formats/mail_record.h"

namespace kv {

struct Session;

void CheckMailbox(Session& s);
void ReadMail(Session& s);
void ShowMailMessage(Session& s, const MailRecord& m);
void SendMail(Session& s);
void PostMail(Session& s, const MailRecord& m);

}  // namespace kv
