#pragma once
// Every byte the door shows goes through these: remote first, then the
// console, byte by byte (the channels may hand them on in bursts).
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

struct Session;

void SendText(Session& s, std::string_view text);
void SendLine(Session& s, std::string_view text);
void SendNumber(Session& s, std::int32_t n);
void SendNumberLine(Session& s, std::int32_t n);
void NewLine(Session& s);
void SetColor(Session& s, int attribute, int foreground);
void ClearScreen(Session& s);
std::string UpperCase(std::string_view text);

// Backspace, space, backspace.
void SendErase(Session& s, int times = 1);

// A colour and the text it is sent for, in one call: the same bytes as
// SetColor followed by SendText, SendLine, SendNumber or SendNumberLine,
// except that a control byte in the text is shown as '?' (ShownText): names
// and stored texts go through these.
struct Color {
    int attribute;
    int foreground;
};
void SendText(Session& s, Color color, std::string_view text);
void SendLine(Session& s, Color color, std::string_view text);
void SendNumber(Session& s, Color color, std::int32_t n);
void SendNumberLine(Session& s, Color color, std::int32_t n);
// SetColor with the two numbers of `color` (door/runtime/palette.h).
void SetColor(Session& s, Color color);

// `piece` `times` times over, for the rules and frames.
std::string Repeat(std::string_view piece, int times);

}  // namespace kv
