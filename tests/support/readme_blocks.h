#pragma once
// The README's code blocks, for tests that run its recipes as they stand.
#include <string>

namespace kvtest {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// The README's indented code block whose first lines start with `first`
// (lines apart by "\n"), without its indent, exactly as written; empty
// when there is none.
std::string ReadmeBlock(const std::string& first);

}  // namespace kvtest
