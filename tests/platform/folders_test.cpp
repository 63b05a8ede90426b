// The game directory's folders (the seasons' archive): made with the mode
// of the folder they are in, listed, removed with their files, renamed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/platform/files.h"
#include "tests/support/game_dir.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(Folders, MadeLikeTheirParentListedRemovedRenamed) {
    kvtest::ScopedGameDir dir;
    ASSERT_EQ(::mkdir("game", 0700), 0);
    ASSERT_EQ(::chmod("game", 0770), 0);
    kv::MakeFolder("game/SEASONS");
    EXPECT_EQ(ModeOf("game/SEASONS"), 0770u);
    // One already there is kept, and so is what it holds.
    kvtest::WriteFileBytes("game/SEASONS/a", "1");
    kv::MakeFolder("game/SEASONS");
    kv::MakeFolder("game/SEASONS/x.part");
    kvtest::WriteFileBytes("game/SEASONS/x.part/b", "2");
    EXPECT_EQ(kv::FolderEntries("game/SEASONS"), (std::vector<std::string>{"a", "x.part"}));
    kv::RenameDurably("game/SEASONS/x.part", "game/SEASONS/x");
    EXPECT_EQ(kvtest::ReadFileBytes("game/SEASONS/x/b"), "2");
    kv::RemoveFolderOfFiles("game/SEASONS/x");
    EXPECT_FALSE(kv::FolderExists("game/SEASONS/x"));
    EXPECT_TRUE(kv::FolderEntries("game/none").empty());
    kvtest::WriteFileBytes("game/file", "");
    EXPECT_THROW(kv::MakeFolder("game/file"), kv::FatalIoError);
}

}  // namespace
