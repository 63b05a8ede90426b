#include "door/economy/shop_text.h"

#include "door/runtime/output.h"

namespace kv::shop {

std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string RightAligned(std::int64_t value, int width) {
    std::string digits = std::to_string(value);
    const int pad = width - static_cast<int>(digits.size());
    return pad > 0 ? std::string(static_cast<std::size_t>(pad), ' ') + digits : digits;
}

bool IsEmptyAnswer(std::string_view answer) { return answer.empty() || answer == "\r"; }

void Paint(Session& s, Color c, std::string_view text) {
    SetColor(s, c.attribute, c.foreground);
    SendText(s, text);
}

void SendKey(Session& s, std::string_view open, std::string_view key, std::string_view close,
             Color bracket, Color keyColor) {
    Paint(s, bracket, open);
    Paint(s, keyColor, key);
    Paint(s, bracket, close);
}

}  // namespace kv::shop
