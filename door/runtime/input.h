#pragma once
// Readers that take keys from the caller and the sysop at once.
#include <string>
#include <string_view>

#include "door/runtime/output.h"

namespace kv {

struct Session;

std::string InputLine(Session& s, int limit);
std::string InputKeys(Session& s, int limit);
// InputKeys for a file path: one begun with "/" is kept as typed.
std::string InputPath(Session& s, int limit);
// "\r" when Enter came, "" when `limit` other keys came first.
std::string AwaitEnter(Session& s, int limit);
// Returns 'Y' or 'N'.
char AskYesNo(Session& s, std::string_view prompt);
void PressEnter(Session& s);
void AskAbortContinueRestart(Session& s);
void SysopChat(Session& s);

// "question [value] " offering an amount: the question in the colour already
// on (or in `color`), the brackets in 1;34 and the value in 1;36. The
// brackets' colour stays on for whatever follows.
void SendAmountPrompt(Session& s, std::string_view question, std::int32_t value);
void SendAmountPrompt(Session& s, Color color, std::string_view question, std::int32_t value);

// Enter alone: a reader's empty answer, or a lone carriage return.
bool IsEmptyAnswer(std::string_view answer);

}  // namespace kv
