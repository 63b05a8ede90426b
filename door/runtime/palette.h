#pragma once
// Every colour the screens send, by the two numbers SetColor writes; a screen
// names its colours from here and never spells the numbers itself.
#include <string>

#include "door/runtime/output.h"

namespace kv::palette {

// The base colours, one for each pair the screens use.
inline constexpr Color kReset{0, 0};  // resets the attributes
inline constexpr Color kBlack{0, 30};
inline constexpr Color kRed{0, 31};
inline constexpr Color kGreen{0, 32};
inline constexpr Color kYellow{0, 33};
inline constexpr Color kBlue{0, 34};
inline constexpr Color kMagenta{0, 35};
inline constexpr Color kCyan{0, 36};
inline constexpr Color kWhite{0, 37};
inline constexpr Color kBrightRed{1, 31};
inline constexpr Color kBrightGreen{1, 32};
inline constexpr Color kBrightYellow{1, 33};
inline constexpr Color kBrightBlue{1, 34};
inline constexpr Color kBrightMagenta{1, 35};
inline constexpr Color kBrightCyan{1, 36};
inline constexpr Color kBrightWhite{1, 37};
inline constexpr Color kBlinkingRed{5, 31};
inline constexpr Color kBlinkingGreen{5, 32};
inline constexpr Color kBlinkingYellow{5, 33};
inline constexpr Color kBlinkingCyan{5, 36};

// The roles the screens keep to.
// Ordinary text: messages, questions, labels.
inline constexpr Color kPlainText = kWhite;
// A figure shown after its label or inside a suggested amount's brackets.
inline constexpr Color kFigure = kBrightCyan;
// Left on for what the caller types next.
inline constexpr Color kAnswer = kBrightCyan;
// The brackets around a suggested amount, a choice or a menu key.
inline constexpr Color kBracket = kBrightBlue;
// Rule lines and frames drawn across the screen.
inline constexpr Color kRule = kBrightBlue;
// A menu's key letter between its brackets.
inline constexpr Color kMenuKey = kBrightYellow;
// A screen's title line.
inline constexpr Color kHeading = kBrightWhite;
// A refused amount or a warning, blinking.
inline constexpr Color kRefusal = kBlinkingRed;
// The blinking ENTER of the pause prompt.
inline constexpr Color kEnterKey = kBlinkingCyan;

// The bytes SetColor sends for `color`, for a text that carries its own
// colours whether or not the caller takes them.
inline std::string Sequence(Color color) {
    return "\x1b[" + std::to_string(color.attribute) + ";" + std::to_string(color.foreground) + ";40m";
}

}  // namespace kv::palette
