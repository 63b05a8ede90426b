// Code page 437 shown on a UTF-8 terminal, and the locale that says one is.
#include <gtest/gtest.h>

#include <string>

#include "door/base/console_text.h"

namespace {

// Covers both ends of the upper half, 0x80 and 0xFF, with box and block glyphs between them.
TEST(ConsoleText, Cp437GlyphsInUtf8) {
    EXPECT_EQ(kv::Cp437Utf8(0xC9), "\u2554");  // double top-left corner
    EXPECT_EQ(kv::Cp437Utf8(0xCD), "\u2550");
    EXPECT_EQ(kv::Cp437Utf8(0x80), "\u00C7");
    EXPECT_EQ(kv::Cp437Utf8(0xDF), "\u2580");
    EXPECT_EQ(kv::Cp437Utf8(0xFF), "\u00A0");
}

struct LocaleCase {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
};

// LocaleIsUtf8 is given only a lookup function, so the current case reaches FakeEnv through this
// pointer. It must be set before each call, as FakeEnv reads through it unchecked.
const LocaleCase* g_locale = nullptr;
const char* FakeEnv(const char* name) {
    const std::string n = name;
    if (n == "LC_ALL") return g_locale->all;
    if (n == "LC_CTYPE") return g_locale->ctype;
    if (n == "LANG") return g_locale->lang;
    return nullptr;
}

// The first variable that is set and not empty decides, in the order LC_ALL, LC_CTYPE, LANG; so
// POSIX in LC_CTYPE beats en_US.UTF-8 in LANG.
TEST(ConsoleText, LocaleOrderDecidesUtf8) {
    const LocaleCase cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "de_DE.utf8", true},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, nullptr, false},
        {"C", nullptr, "en_US.UTF-8", false},  // LC_ALL wins
        {"", "C.UTF-8", "C", true},            // empty means unset
        {nullptr, "POSIX", "en_US.UTF-8", false},
    };
    for (const LocaleCase& c : cases) {
        g_locale = &c;
        EXPECT_EQ(kv::LocaleIsUtf8(FakeEnv), c.utf8)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
}

}  // namespace
