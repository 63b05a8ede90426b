#pragma once
// Small pieces the economy's screens and dialogues share.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/runtime/output.h"

namespace kv {

struct Session;

namespace shop {

// `value` in decimal, preceded by blanks up to `width` (none when it is wider).
std::string RightAligned(std::int64_t value, int width);
// open, key and close in their colours, e.g. "[1]".
void SendKey(Session& s, std::string_view open, std::string_view key, std::string_view close, Color bracket,
             Color keyColor);

}  // namespace shop
}  // namespace kv
