/*
 * Cuts an indented code block out of the project's README, found by its first lines.
 */
#include "tests/support/readme_blocks.h"

#include "tests/support/game_dir.h"

namespace kvtest {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // Going on after the inserted text keeps a replacement that contains `from`, as ReadmeBlock's
    // does, from being replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string ReadmeBlock(const std::string& first) {
    const std::string readme = ReadFileBytes(std::string(KORVASH_DISPLAY_DIR) + "/../README.md");
    const std::size_t start = readme.find("\n    " + ReplaceAll(first, "\n", "\n    "));
    if (start == std::string::npos) return {};
    std::string block;
    for (std::size_t at = start + 1; at < readme.size();) {
        std::size_t end = readme.find('\n', at);
        if (end == std::string::npos) end = readme.size();
        const std::string line = readme.substr(at, end - at);
        // A line without the four spaces, an empty one included, ends the block.
        if (line.rfind("    ", 0) != 0) break;
        block += line.substr(4) + "\n";
        at = end + 1;
    }
    return block;
}

}  // namespace kvtest
