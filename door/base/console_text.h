#pragma once
// How console bytes look on a UTF-8 terminal: code page 437 glyphs.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// The UTF-8 bytes of the code page 437 glyph of b (b >= 80h); bytes below
// 80h are ASCII and shown as they are.
std::string_view Cp437Utf8(std::uint8_t b);
// `text` in code page 437 as UTF-8: each byte from 80h up as its glyph, the
// rest as it is.
std::string Cp437TextUtf8(std::string_view text);
// The UTF-8 bytes of the code page 437 glyph of a control byte (below 20h,
// or 7Fh), for text that must never carry a control byte; NUL is a blank.
std::string_view Cp437ControlUtf8(std::uint8_t b);
// The code page 437 byte (80h to FFh) whose glyph is the code point c, or -1
// when code page 437 has no such glyph in its upper half.
int Cp437FromCodePoint(char32_t c);

// True when the locale named by LC_ALL, else LC_CTYPE, else LANG is UTF-8.
// `getenv` is a parameter so tests need not touch the process environment.
bool LocaleIsUtf8(const char* (*getenv)(const char*));
// True when that locale is C or POSIX (with or without a suffix such as
// ".ascii"), or none of the three is set: a minimal system or a login that
// dropped LANG, not a choice of character set.
bool LocaleIsPlain(const char* (*getenv)(const char*));

// `line` and a line end on standard error, for a run with no caller (a
// timer's); a failure is FatalIoError.
void WriteErrorLine(std::string_view line);

}  // namespace kv
