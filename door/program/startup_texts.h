#pragma once
// The start-up's question as its screen sends it, for the screen and for
// whatever must know it (the scripted callers of the stress tests).
#include <string_view>

namespace kv::startup {

// Asked once the gang is found or enrolled, before the main menu.
inline constexpr std::string_view kTitleQuestion = "View the ANSI Screen? ";

}  // namespace kv::startup
