#pragma once
// A scratch game directory and the file helpers for fixtures; no door code.
#include <string>

namespace kvtest {

// Runs the test in a fresh temporary directory (the game directory) and
// goes back and removes it afterwards.
class ScopedGameDir {
public:
    ScopedGameDir();
    ~ScopedGameDir();
    ScopedGameDir(const ScopedGameDir&) = delete;
    ScopedGameDir& operator=(const ScopedGameDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// Small file helpers for fixtures.
void WriteFileBytes(const std::string& name, const std::string& bytes);
std::string ReadFileBytes(const std::string& name);
bool FileExists(const std::string& name);
// Copies every shipped display file into the current directory.
void InstallDisplayFiles();

}  // namespace kvtest
