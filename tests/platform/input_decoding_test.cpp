// The sysop's key decoder and the caller's input clean-up, fed whole and
// split at every byte (a read may end anywhere inside a sequence).
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>

#include "door/platform/key_decoder.h"

namespace {

// An extended key reads as two bytes, a NUL and then its scan code: Ext(0x3B) is 00 3B. The braced
// list keeps the NUL, where a C string would end at it.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Nothing is copied, so `s` must outlive the span, and `from + n` must not pass its end. With
// `from` equal to the size and `n` 0 the span is empty but valid.
std::span<const std::uint8_t> Bytes(const std::string& s, std::size_t from, std::size_t n) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()) + from, n};
}

// Runs one input through a fresh decoder in a single read. The timeout is given only while a
// sequence is still open, which is how a final ESC comes out as a key.
std::string DecodeKeys(const std::string& in, bool timeoutAtEnd) {
    kv::KeyDecoder d;
    d.Feed(Bytes(in, 0, in.size()));
    if (timeoutAtEnd && d.InSequence()) d.EscapeTimeout();
    return d.TakeAll();
}

// Both sides are std::string so that they can hold NULs. An input with a NUL inside needs its
// length given, as in `std::string("a\0b", 3)`.
struct KeyCase {
    const char* name;
    std::string in;
    std::string out;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoderTest : public testing::TestWithParam<KeyCase> {};

// Each input is decoded whole, then once for each cut from 0 to its size: the three bytes of ESC O
// P are cut at 0, 1, 2 and 3. The two end cuts make the first or the last read empty.
TEST_P(KeyDecoderTest, SameResultWhereverTheReadSplits) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(DecodeKeys(c.in, true), c.out);
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
        kv::KeyDecoder d;
        d.Feed(Bytes(c.in, 0, cut));
        d.Feed(Bytes(c.in, cut, 0));  // an empty read changes nothing
        d.Feed(Bytes(c.in, cut, c.in.size() - cut));
        // The timeout comes after the last piece only. Given between the pieces, it would turn the
        // ESC of a cut arrow key into a key of its own and leave "[A" as typed letters.
        if (d.InSequence()) d.EscapeTimeout();
        EXPECT_EQ(d.TakeAll(), c.out) << "split at " << cut;
    }
}

// 4294967297 is 2^32 + 1, which would wrap to key number 1 in 32 bits; it has to be dropped like
// the unknown 99. A control byte inside a sequence discards what was begun but is kept itself, so
// ESC [ 1 Enter gives just Enter. GoogleTest takes the case names as test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTest,
    testing::Values(
        KeyCase{"plain", "ab\r", "ab\r"}, KeyCase{"del_is_backspace", "a\x7f", "a\b"},
        KeyCase{"backspace_stays", "\b", "\b"}, KeyCase{"f1_ss3", "\x1bOP", Ext(0x3B)},
        KeyCase{"f4_ss3", "\x1bOS", Ext(0x3E)}, KeyCase{"f1_vt", "\x1b[11~", Ext(0x3B)},
        KeyCase{"f5", "\x1b[15~", Ext(0x3F)}, KeyCase{"f6", "\x1b[17~", Ext(0x40)},
        KeyCase{"f9", "\x1b[20~", Ext(0x43)}, KeyCase{"f10", "\x1b[21~x", Ext(0x44) + "x"},
        KeyCase{"f10_with_modifier", "\x1b[21;5~", Ext(0x44)}, KeyCase{"linux_console_f3", "\x1b[[C", Ext(0x3D)},
        KeyCase{"up", "\x1b[A", Ext(0x48)}, KeyCase{"down_app_mode", "\x1bOB", Ext(0x50)},
        KeyCase{"left_right", "\x1b[D\x1b[C", Ext(0x4B) + Ext(0x4D)}, KeyCase{"ctrl_right", "\x1b[1;5C", Ext(0x4D)},
        KeyCase{"home_end", "\x1b[H\x1b[4~", Ext(0x47) + Ext(0x4F)},
        KeyCase{"page_keys", "\x1b[5~\x1b[6~", Ext(0x49) + Ext(0x51)},
        KeyCase{"insert_delete", "\x1b[2~\x1b[3~", Ext(0x52) + Ext(0x53)},
        KeyCase{"unknown_sequence_dropped", "\x1b[99~a", "a"},
        KeyCase{"key_number_beyond_int_is_no_key", "\x1b[4294967297~a", "a"}, KeyCase{"lone_esc", "\x1b", "\x1b"},
        KeyCase{"esc_then_letter", "\x1bq", "\x1bq"}, KeyCase{"esc_esc", "\x1b\x1b", "\x1b\x1b"},
        KeyCase{"control_byte_breaks_sequence", "\x1b[1\r", "\r"},
        KeyCase{"raw_nul_dropped", std::string("a\0b", 3), "ab"}, KeyCase{"cp437_byte_passes", "\x9a", "\x9a"}),
    [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
    kv::KeyDecoder d;
    d.Feed(27);
    EXPECT_FALSE(d.Ready());  // may still be the start of a sequence
    EXPECT_TRUE(d.InSequence());
    d.EscapeTimeout();
    ASSERT_TRUE(d.Ready());
    EXPECT_EQ(d.Take(), 27);
    EXPECT_FALSE(d.InSequence());
}

// Forty digits are more than any key number needs. How many of them come out as keys is left open:
// the test asks only that the ESC is gone and that the "ok" typed afterwards arrives whole.
TEST(KeyDecoder, OverlongSequenceEndsWithoutLosingLaterKeys) {
    const std::string in = "\x1b[" + std::string(40, '1') + "~ok";
    const std::string out = DecodeKeys(in, true);
    EXPECT_EQ(out.substr(out.size() - 2), "ok");
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

std::string Filter(const std::string& in) {
    kv::RemoteInputFilter f;
    std::string out;
    for (char c : in) {
        // The cast keeps code page 437 letters positive: 0xC9 goes in as 201. A negative result
        // means that the byte yields no output, so 0 and up is tested, not non-zero.
        const int b = f.Feed(static_cast<std::uint8_t>(c));
        if (b >= 0) out.push_back(static_cast<char>(b));
    }
    return out;
}

struct FilterCase {
    const char* name;
    std::string in;
    std::string out;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class RemoteFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(RemoteFilterTest, CleansCallerInput) { EXPECT_EQ(Filter(GetParam().in), GetParam().out); }

// Here escape sequences vanish, where the key decoder turns them into keys. A CR swallows one LF
// or NUL behind it, so CR LF CR LF is two Enters, while LF LF, having no CR, is also two. The lone
// ESC case is written as two literals because "\x1bb" would be read as a single hex escape.
INSTANTIATE_TEST_SUITE_P(
    Remote, RemoteFilterTest,
    testing::Values(FilterCase{"cr_alone", "a\r", "a\r"}, FilterCase{"cr_lf", "a\r\nb", "a\rb"},
                    FilterCase{"cr_nul", std::string("a\r\0b", 4), "a\rb"}, FilterCase{"lone_lf_is_cr", "a\nb", "a\rb"},
                    FilterCase{"two_enters", "\r\n\r\n", "\r\r"}, FilterCase{"cr_cr", "\r\r", "\r\r"},
                    FilterCase{"lf_lf", "\n\n", "\r\r"}, FilterCase{"del_is_backspace", "ab\x7f", "ab\b"},
                    FilterCase{"backspace_kept", "ab\b", "ab\b"}, FilterCase{"arrow_dropped", "a\x1b[Ab", "ab"},
                    FilterCase{"ss3_key_dropped", "a\x1bOPb", "ab"}, FilterCase{"vt_key_dropped", "a\x1b[21~b", "ab"},
                    FilterCase{"linux_console_key_dropped", "a\x1b[[Ab", "ab"},
                    FilterCase{"lone_esc_dropped",
                               "\x1b"
                               "b",
                               "b"},
                    FilterCase{"esc_then_enter", "\x1b\r", "\r"},
                    FilterCase{"clear_screen_and_bell_dropped", "a\f\a\tb", "ab"},
                    FilterCase{"nul_alone_dropped", std::string("a\0b", 3), "ab"},
                    FilterCase{"ansi_colour_dropped", "\x1b[1;31mred", "red"},
                    FilterCase{"cp437_kept", "\xc9\xcd", "\xc9\xcd"},
                    FilterCase{"backquote_kept_for_the_readers", "`", "`"}),
    [](const testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

// The length of 16 counts the NUL inside. CR LF becomes one CR, both function keys go, DEL becomes
// a backspace, and the NUL after the second CR is swallowed.
TEST(RemoteFilter, StateCarriesAcrossAWholeSession) {
    // The filter sees one byte at a time, so a sequence split between reads
    // is just this stream; a telnet Enter, keys and a stray NUL together.
    EXPECT_EQ(Filter(std::string("x\r\n\x1b[21~\x1bOPy\x7f\r\0z", 16)), "x\ry\b\rz");
}

}  // namespace
