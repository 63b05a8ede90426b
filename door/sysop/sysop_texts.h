#pragma once
// The prompts of the sysop menu and of the game, player and configuration
// editors as their screens send them, for the screens and for whatever must
// know them (the scripted sysop of the stress tests).
#include <string_view>

namespace kv::sysop {

// The brackets a one-key answer is typed between; the cursor steps back
// into them.
inline constexpr std::string_view kAnswerBrackets = "[ ]";
// The words of the sysop menu's and the player editor's prompts, and the
// game editor's, each before its brackets.
inline constexpr std::string_view kMenuSelection = "Menu Selection";
inline constexpr std::string_view kSysopCommand = "SysOp Command? ";
// The player editor's gang shown; its number follows.
inline constexpr std::string_view kCurrentGang = "Current Gang = #";
// The configuration editor's menu ends in "»»" (code page 437).
inline constexpr std::string_view kConfigMenuMark = "\xAF\xAF";
// A field or setting asked for, and a choice between allowed (1) and not (2).
inline constexpr std::string_view kNewValue = "New Value - ";
inline constexpr std::string_view kNewAllowed = "New Value (1 or 2) - ";
// The change was written: a gang's field ends it in dots, a setting in "!".
inline constexpr std::string_view kValueChanged = "Value Changed";

}  // namespace kv::sysop
