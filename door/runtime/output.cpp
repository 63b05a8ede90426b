#include "door/runtime/output.h"

#include <algorithm>
#include <string>

#include "door/base/shown_text.h"
#include "door/runtime/palette.h"
#include "door/runtime/screen.h"

namespace kv {

void SendText(Screen& s, std::string_view text) { s.io.WriteText(text, !s.localMode); }

static void EndLine(Screen& s) {
    if (!s.localMode) {
        s.io.WriteRemote(13);
        s.io.WriteRemote(10);
    }
    s.io.WriteConsole(13);
    s.io.WriteConsole(10);
}

void SendLine(Screen& s, std::string_view text) {
    SendText(s, text);
    EndLine(s);
}

void SendNumber(Screen& s, std::int32_t n) { SendText(s, std::to_string(n)); }

void SendNumberLine(Screen& s, std::int32_t n) { SendLine(s, std::to_string(n)); }

void NewLine(Screen& s) { SendLine(s, " "); }

void SetColor(Screen& s, int attribute, int foreground) { SetColor(s, Color{attribute, foreground}); }

void SetColor(Screen& s, Color color) {
    if (!s.ansiEnabled) return;
    SendText(s, palette::Sequence(color));
}

void ClearScreen(Screen& s) {
    if (!s.localMode) SendText(s, "\f");
    s.io.ClearConsole();
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void SendErase(Screen& s, int times) {
    for (int i = 0; i < times; ++i) SendText(s, "\b \b");
}

// Every name and stored text a screen shows goes through these two, and no
// fixed text of the game with a control byte does, so a name read from the
// files is made safe here, once for every screen.
void SendText(Screen& s, Color color, std::string_view text) {
    SetColor(s, color);
    if (std::none_of(text.begin(), text.end(), IsControlByte)) SendText(s, text);
    else SendText(s, ShownText(text));
}

void SendLine(Screen& s, Color color, std::string_view text) {
    SendText(s, color, text);
    EndLine(s);
}

void SendNumber(Screen& s, Color color, std::int32_t n) {
    SetColor(s, color);
    SendNumber(s, n);
}

void SendNumberLine(Screen& s, Color color, std::int32_t n) {
    SetColor(s, color);
    SendNumberLine(s, n);
}

std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace kv
