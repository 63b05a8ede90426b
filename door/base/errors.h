#pragma once
#include <string>

namespace kv {

// The one way out after an I/O failure the program does not test itself:
// thrown where it happens, caught at the top, which restores the terminal,
// writes the one-line report and exits with `code`.
struct FatalIoError {
    int code;
    std::string what;
};

// Ends the run with an exit code of the game's own (1 after a refused
// enrolment, a disband, a data-file message, every sysop switch).
struct ProgramExit {
    int code;
};

// Fixed error numbers for failures that have no errno. Never 0 or 1.
inline constexpr int kErrReadPastEnd = 100;       // a file or the line ended inside a read
inline constexpr int kErrBadNumericFormat = 106;  // a drop-file number line holds a word
inline constexpr int kErrHangup = 129;            // SIGHUP: the host hung up
inline constexpr int kErrTerminated = 143;        // SIGTERM
inline constexpr int kErrInterrupted = 130;       // SIGINT
inline constexpr int kErrNotPermitted = 101;      // EPERM, whose errno 1 would read as a game exit
inline constexpr int kErrInternal = 70;           // an exception of the door's own code (EX_SOFTWARE)

}  // namespace kv
