#pragma once
// The texts of the standard prompts (input.h) as they are sent, for the
// prompts themselves and for whatever must know them (the scripted callers
// of the stress tests). Each is drawn in pieces that alternate between two
// colours; what a caller reads is the pieces joined.
#include <span>
#include <string>
#include <string_view>

namespace kv::prompt {

// "Press <ENTER> To Continue:", the key's name in a colour of its own.
inline constexpr std::string_view kPressEnter[] = {"Press <", "ENTER", "> To Continue:"};
// After the question: the brackets in one colour, the two keys in another.
inline constexpr std::string_view kYesNo[] = {"[", "Y", "/", "N", "] "};
// The pager's question: the words in one colour, the keys in another.
inline constexpr std::string_view kAbortContinueRestart[] = {"Choose : [",  "A", "]bort, [", "C",
                                                             "]ontinue, [", "R", "]estart :"};

// A prompt's pieces as one text.
inline std::string Joined(std::span<const std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) text += piece;
    return text;
}

}  // namespace kv::prompt
