#pragma once
// Small pieces the sysop screens share.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

struct Session;

// Code page 437 bytes used on the sysop screens.
inline constexpr char kHorizontal = '\xC4';        // ─
inline constexpr char kDoubleHorizontal = '\xCD';  // ═
inline constexpr char kRightGuillemet = '\xAF';    // »
inline constexpr char kLeftGuillemet = '\xAE';     // «

// A rule of `width` characters: "─" for an ANSI caller, "-" otherwise.
std::string Rule(const Session& s, int width);

// Steps the cursor back between the brackets of "[ ]". The remote gets
// two bytes 29, which the callers' terminals of the day took as cursor
// left; the console gets two backspaces.
void StepBackIntoBrackets(Session& s);

// Spaces, or nothing for a count below 1.
std::string Spaces(int count);

}  // namespace kv
