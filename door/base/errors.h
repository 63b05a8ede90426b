#pragma once
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

// The one way out after an I/O failure the program does not test itself:
// thrown where it happens, caught at the top, which restores the terminal,
// writes the one-line report (what() names the operation) and exits with
// `code`.
struct FatalIoError : std::runtime_error {
    FatalIoError(int errorCode, const std::string& what, bool gone = false)
        : std::runtime_error(what), code(errorCode), callerGone(gone) {}

    int code;
    // The caller is gone (the host hung up, the line closed or broke): the
    // normal end of many calls, not a fault.
    bool callerGone = false;
};

// Not an error: the game's own way to end the run early with its exit
// code (1 after a refused enrolment, a disband, a data-file message, every
// sysop switch). Thrown from where the run ends and caught at the top; it is
// no std::exception, so no handler of errors takes it for one.
struct EndOfRun {
    int code;
};

// The call ended (the caller's line dropped) while a save of the caller's
// gang or of the game's settings waited for a game file another node kept
// busy: the changes since the last save are lost. Caught at the top, which
// restores the terminal, writes one line to standard error and exits with
// kErrNotSaved.
struct NotSavedExit {
    std::string what;
};

// Fixed error numbers for failures that have no errno. Never 0 or 1.
inline constexpr int kErrReadPastEnd = 100;       // a file or the line ended inside a read
inline constexpr int kErrBadNumericFormat = 106;  // a drop-file number line holds a word
inline constexpr int kErrHangup = 129;            // SIGHUP: the host hung up
inline constexpr int kErrTerminated = 143;        // SIGTERM
inline constexpr int kErrInterrupted = 130;       // SIGINT
inline constexpr int kErrNotPermitted = 101;      // EPERM, whose errno 1 would read as a game exit
inline constexpr int kErrInternal = 70;           // an exception of the door's own code (EX_SOFTWARE)
inline constexpr int kErrIdle = 124;              // KORVASH_IDLE_MINUTES passed with nothing from the caller
inline constexpr int kErrBusy = 75;               // game files busy past the wait: try again later (EX_TEMPFAIL)

// The reason for an error number in words: the system's for an errno, the
// door's own for the fixed numbers above.
inline std::string ErrorReason(int code) {
    switch (code) {
        case kErrReadPastEnd: return "ended in the middle of a read";
        case kErrBadNumericFormat: return "not a number";
        case kErrHangup: return "hung up";
        case kErrTerminated: return "terminated";
        case kErrInterrupted: return "interrupted";
        case kErrNotPermitted: return std::strerror(EPERM);
        case kErrInternal: return "a fault in the door";
        case kErrIdle: return "the caller sent nothing for too long";
        case kErrBusy: return "game files busy on another node";
        default: return std::strerror(code);
    }
}

// "error 2: No such file or directory", for a line that reports a failure.
inline std::string ErrorText(int code) { return "error " + std::to_string(code) + ": " + ErrorReason(code); }

// After a fatal error's report reached the caller's line, where the idle
// limit bounds the wait: the caller reads it before the host's next screen.
inline constexpr std::string_view kFatalEnterPrompt = "Press <ENTER> to end the call.";

// NotSavedExit: above every errno and every 128 + signal number.
inline constexpr int kErrNotSaved = 200;

}  // namespace kv
