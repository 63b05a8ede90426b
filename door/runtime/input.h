#pragma once
// Readers that take keys from the caller and the sysop at once.
#include <string>
#include <string_view>

namespace kv {

struct Session;

std::string InputLine(Session& s, int limit);
std::string InputKeys(Session& s, int limit);
// "\r" when Enter came, "" when `limit` other keys came first.
std::string AwaitEnter(Session& s, int limit);
// Returns 'Y' or 'N'.
char AskYesNo(Session& s, std::string_view prompt);
void PressEnter(Session& s);
void AskAbortContinueRestart(Session& s);
void SysopChat(Session& s);

}  // namespace kv
