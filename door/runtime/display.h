#pragma once
#include <string_view>

namespace kv {

struct Session;

void ShowTextFile(Session& s, std::string_view name);
void ShowAnsiFile(Session& s, std::string_view name);
void ShowSupplyFile(Session& s, std::string_view name);

}  // namespace kv
