#pragma once
// The environment a test hands a program it starts.
#include <string>
#include <vector>

namespace kvtest {

// This process's environment without its KORVASH_* variables, then
// `changes` in order: "NAME=value" sets NAME, "-NAME" removes it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes);

}  // namespace kvtest
