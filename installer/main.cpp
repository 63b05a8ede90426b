// korsetup: creates CONFIG.KOR and KORVASH.BAT for a new game directory.
#include <cstdio>
#include <cstring>

#include "installer/setup.h"

int main() {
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
