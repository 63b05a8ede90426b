/*
 * Gives each ScopedGameDir a fresh temporary directory and makes it the process's current
 * directory until the object dies. The file helpers take names as they come, so a relative name
 * lands in the scratch directory while such an object lives. The working directory belongs to the
 * whole process, so nested objects must end in reverse order.
 */
#include "tests/support/game_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace kvtest {

ScopedGameDir::ScopedGameDir() {
    previous_ = std::filesystem::current_path().string();
    std::string templ = (std::filesystem::temp_directory_path() / "korvash-test-XXXXXX").string();
    // mkdtemp replaces the six X's inside templ itself, so templ holds the real name only after
    // this call.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    std::filesystem::current_path(path_);
}

ScopedGameDir::~ScopedGameDir() {
    // The error_code overloads report failures without throwing, as a destructor must.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

void WriteFileBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
}

std::string ReadFileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& name) { return std::filesystem::exists(name); }

void InstallDisplayFiles() {
    for (const auto& entry : std::filesystem::directory_iterator(KORVASH_DISPLAY_DIR)) {
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace kvtest
