/*
 * Formats right-aligned figures and sends a coloured key between its brackets for the economy's
 * screens.
 */
#include "door/economy/shop_text.h"

#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv::shop {

std::string RightAligned(std::int64_t value, int width) {
    std::string digits = std::to_string(value);
    // A minus sign counts toward the width, so -5 in a width of 4 gets two blanks.
    const int pad = width - static_cast<int>(digits.size());
    return pad > 0 ? std::string(static_cast<std::size_t>(pad), ' ') + digits : digits;
}

void SendKey(Session& s, std::string_view open, std::string_view key, std::string_view close, Color bracket,
             Color keyColor) {
    SendText(s, bracket, open);
    SendText(s, keyColor, key);
    SendText(s, bracket, close);
}

}  // namespace kv::shop
