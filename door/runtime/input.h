#pragma once
// Readers that take keys from the caller and the sysop at once.
#include <string>
#include <string_view>

#include "door/runtime/output.h"

namespace kv {

struct Screen;

std::string InputLine(Screen& s, int limit);
std::string InputKeys(Screen& s, int limit);
// InputKeys for a file path: one begun with "/" is kept as typed.
std::string InputPath(Screen& s, int limit);
// "\r" when Enter came, "" when `limit` other keys came first.
std::string AwaitEnter(Screen& s, int limit);
// Returns 'Y' or 'N'.
char AskYesNo(Screen& s, std::string_view prompt);
void PressEnter(Screen& s);
void AskAbortContinueRestart(Screen& s);
void SysopChat(Screen& s);

// "question [value] " offering an amount: the question in the colour already
// on (or in `color`), the brackets in 1;34 and the value in 1;36. The
// brackets' colour stays on for whatever follows.
void SendAmountPrompt(Screen& s, std::string_view question, std::int32_t value);
void SendAmountPrompt(Screen& s, Color color, std::string_view question, std::int32_t value);

// Enter alone: a reader's empty answer, or a lone carriage return.
bool IsEmptyAnswer(std::string_view answer);

}  // namespace kv
