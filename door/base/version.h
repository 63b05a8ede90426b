#pragma once
#include <string_view>

namespace kv {

// The door's version, as the main menu and `korvash --version` show it; the
// build reads it from here for the package version too.
inline constexpr std::string_view kVersion = "1.2a";

}  // namespace kv
