// korsetup: creates CONFIG.KOR and KORVASH.BAT for a new game directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "installer/setup.h"
#include "installer/version.h"

namespace {

constexpr char kUsage[] =
    "Usage: korsetup\n"
    "Sets up a Korvash game directory: run it in that directory on a terminal\n"
    "(80 x 25, ANSI colours). It asks for the turns per day and the two paths the\n"
    "score bulletins are copied to, then writes CONFIG.KOR and KORVASH.BAT there\n"
    "(both are replaced when present). KORSETUP_FAST=1 skips its pauses.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "See korsetup(6) and korvash-newgame(6).\n";

// --help and --version answer before the terminal or any file is touched.
// The exit code when the first argument is one of them.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    std::string text;
    if (std::strcmp(argv[1], "--help") == 0) {
        text = kUsage;
    } else if (std::strcmp(argv[1], "--version") == 0) {
        text = std::string("korsetup ") + korsetup::kVersion + "\n";
    } else {
        return std::nullopt;
    }
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const int code = errno;
        std::fprintf(stderr, "korsetup: cannot write to standard output: %s (error %d)\n", std::strerror(code), code);
        return code;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> code = AnswerHelpOrVersion(argc, argv)) return *code;
    korsetup::Setup setup;
    setup.displayType = korsetup::DetectDisplayType();
    korsetup::OpenTerminal(setup.screen);
    try {
        korsetup::RunInstaller(setup);
    } catch (const korsetup::SetupError& e) {
        // Leave the screen readable for the report.
        setup.screen.pending += "\x1b[0m\x1b[?25h\r\n";
        korsetup::CloseTerminal(setup.screen);
        std::fprintf(stderr, "korsetup: %s: %s (error %d)\n", e.what.c_str(), std::strerror(e.code), e.code);
        return e.code;
    }
    korsetup::CloseTerminal(setup.screen);
    return 0;
}
