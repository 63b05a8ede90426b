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

void SendKey(Session& s, std::string_view open, std::string_view key, std::string_view close,
             Color bracket, Color keyColor) {
    SendText(s, bracket, open);
    SendText(s, keyColor, key);
    SendText(s, bracket, close);
}

}  // namespace kv::shop
