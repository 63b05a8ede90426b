// The settings' and drop files' tables against everything that lists them
// for a sysop: korvash --help, the README's settings table, ARCHITECTURE's
// list of settings and the manual page's ENVIRONMENT section. A row added
// to a table and left out of one of them, or a setting documented that no
// row reads, fails here.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "door/base/settings.h"
#include "door/runtime/drop_file.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

std::string SourceFile(const std::string& name) {
    return kvtest::ReadFileBytes(std::string(KORVASH_DISPLAY_DIR) + "/../" + name);
}

// Group `group` of every match of `pattern` in `text`, in order.
std::vector<std::string> Matches(const std::string& text, const std::regex& pattern, int group = 0) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[group].str());
    return found;
}

// Every KORVASH_ name in `text`, in the order they stand.
std::vector<std::string> SettingNames(const std::string& text) {
    static const std::regex kName("KORVASH_[A-Z0-9_]*[A-Z0-9]");
    return Matches(text, kName);
}

std::set<std::string> AsSet(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const kv::SettingRow& row : kv::SettingRows()) names.emplace_back(row.name);
    return names;
}

// The text from `from` (included) up to the first `to` after it; empty
// when `from` is not there.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return {};
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The first cell of every table row of the README that names a setting.
std::vector<std::string> ReadmeRowNames(const std::string& text) {
    static const std::regex kRow("(^|\n)\\| `(KORVASH_[A-Z0-9_]+)` \\|");
    return Matches(text, kRow, 2);
}

// The settings a manual page section describes: its ".B KORVASH_..." tags.
std::vector<std::string> ManTags(const std::string& section) {
    static const std::regex kTag("\n\\.TP\n\\.B (KORVASH_[A-Z0-9_]+)\n");
    return Matches(section, kTag, 1);
}

TEST(SettingsTable, RowsAreNamedOnceAndDescribed) {
    const std::vector<std::string> names = TableNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(AsSet(names).size(), names.size());
    for (const kv::SettingRow& row : kv::SettingRows()) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(row.name.starts_with("KORVASH_"));
        EXPECT_EQ(SettingNames(std::string(row.name)), std::vector<std::string>{std::string(row.name)});
        EXPECT_FALSE(row.description.empty());
        EXPECT_EQ(row.description.find('\n'), std::string_view::npos);
        EXPECT_LE(row.min, row.max);
        EXPECT_NE(row.parse, nullptr);
    }
}

TEST(SettingsTable, EveryDocumentListsExactlyItsRows) {
    const std::set<std::string> table = AsSet(TableNames());
    const std::string readme = SourceFile("README.md");
    const std::string architecture = SourceFile("docs/ARCHITECTURE.md");
    const std::string man = SourceFile("man/korvash.6");

    // The README's settings table is the one under its "setting" heading;
    // a setting in any other of its tables must be a row too.
    const std::string settingsTable = Between(readme, "| setting | meaning |", "\n\n");
    EXPECT_EQ(AsSet(ReadmeRowNames(settingsTable)), table) << settingsTable;
    for (const std::string& name : ReadmeRowNames(readme)) EXPECT_TRUE(table.contains(name)) << "README: " << name;

    const std::string listed = Between(architecture, "- Settings (", ")");
    EXPECT_EQ(AsSet(SettingNames(listed)), table) << listed;
    for (const std::string& name : SettingNames(architecture))
        EXPECT_TRUE(table.contains(name)) << "ARCHITECTURE: " << name;

    const std::string environment = Between(man, "\n.SH ENVIRONMENT\n", "\n.SH ");
    EXPECT_EQ(AsSet(ManTags(environment)), table) << environment;
    for (const std::string& name : SettingNames(man)) EXPECT_TRUE(table.contains(name)) << "korvash.6: " << name;
}

// --help is made from the tables: every setting in the table's order, and
// every drop file the door looks for.
TEST(SettingsTable, HelpNamesEveryRow) {
    kvtest::ScopedGameDir dir;
    kvtest::PtySession p(kvtest::PtyOptions().Dir(dir.path()).Args({"--help"}));
    ASSERT_TRUE(p.WaitFor("korvash(6)."));
    EXPECT_EQ(p.WaitExit(), 0);
    const std::string settings = Between(p.Output(), "Settings:", "korvash(6).");
    EXPECT_EQ(SettingNames(settings), TableNames()) << p.Output();
    for (const kv::DropFormat& row : kv::DropFormats())
        EXPECT_NE(p.Output().find(row.fileName), std::string::npos) << row.fileName;
}

}  // namespace
