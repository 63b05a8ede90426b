#pragma once
// Every byte the door shows goes through these: remote first, then the
// console, byte by byte (the channels may hand them on in bursts).
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

struct Screen;

void SendText(Screen& s, std::string_view text);
void SendLine(Screen& s, std::string_view text);
void SendNumber(Screen& s, std::int32_t n);
void SendNumberLine(Screen& s, std::int32_t n);
void NewLine(Screen& s);
void SetColor(Screen& s, int attribute, int foreground);
void ClearScreen(Screen& s);
std::string UpperCase(std::string_view text);

// Backspace, space, backspace.
void SendErase(Screen& s, int times = 1);

// A colour and the text it is sent for, in one call: the same bytes as
// SetColor followed by SendText, SendLine, SendNumber or SendNumberLine,
// except that a control byte in the text is shown as '?' (ShownText): names
// and stored texts go through these.
struct Color {
    int attribute;
    int foreground;
};
void SendText(Screen& s, Color color, std::string_view text);
void SendLine(Screen& s, Color color, std::string_view text);
void SendNumber(Screen& s, Color color, std::int32_t n);
void SendNumberLine(Screen& s, Color color, std::int32_t n);
// SetColor with the two numbers of `color` (door/runtime/palette.h).
void SetColor(Screen& s, Color color);

// `piece` `times` times over, for the rules and frames.
std::string Repeat(std::string_view piece, int times);

}  // namespace kv
