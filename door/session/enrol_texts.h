#pragma once
// The questions of the enrolment dialogue as its screens send them, for the
// dialogue and for whatever must know them (the scripted callers of the
// stress tests).
#include <string_view>

namespace kv::enrol {

inline constexpr std::string_view kGutsQuestion = "You got enough guts for this kid? ";
// The name is asked for on a line of its own, after a ":" below this one.
inline constexpr std::string_view kNameQuestion = "\" Whatcha Gonna call yerself , Punk? \"";
inline constexpr std::string_view kNamePrompt = ":";
// Before the name typed, in brackets, and the yes-or-no question.
inline constexpr std::string_view kNameConfirm = "Name Your Gang ";
// The gang was written.
inline constexpr std::string_view kWelcome = "Welcome to the Streets Kid!";

}  // namespace kv::enrol
