#pragma once
// Terminal modes and the signals that end a call. Both are process-wide by
// nature (a signal handler and an exit hook must reach them), so this is the
// one place that keeps state outside the Session.

namespace kv {

// Puts a terminal in raw mode (no echo, no line editing, no signal keys,
// 8-bit clean, no CR/LF translation) and remembers how it was. Does nothing
// when fd is not a terminal. Throws FatalIoError when the mode can't be set.
void MakeRaw(int fd);
// A serial line (or any terminal handed over as the caller's line): raw as
// above, at the given speed in bits per second when it is one the line
// supports (otherwise the speed is left as the host set it), and with modem
// control on (CLOCAL off), so that a lost carrier reaches the door as a
// hang-up: reads return end of file or EIO.
void MakeSerialRaw(int fd, int bitsPerSecond);
// Puts every terminal touched by MakeRaw back as it was, newest first. Safe
// to call more than once, and from an exit hook.
void RestoreTerminals();
// How many terminal modes are remembered now, and putting back (newest
// first) those remembered since: an owner of terminals restores what it
// changed when it goes away.
int SavedTerminalModes();
void RestoreTerminalsSince(int count);

// SIGHUP, SIGTERM and SIGINT are caught without SA_RESTART (a blocked read
// returns and the line is taken as dropped); SIGPIPE is ignored, so a write
// to a closed line fails with EPIPE instead of killing the process quietly.
// Also registers RestoreTerminals to run at exit.
void InstallSignalHandlers();
// The signal that arrived, or 0. Once the host has hung up, every later
// channel operation fails; only the save on the way out clears it
// (ClearPendingSignal), after the call's end has been taken in, so that a
// lock or a retry in that save is not cut short by the signal it answers.
// A further signal then ends the save too.
int PendingSignal();
void ClearPendingSignal();
// Throws FatalIoError when a signal has arrived (129 SIGHUP, 143 SIGTERM,
// 130 SIGINT).
void ThrowIfSignalled();
// A descriptor that becomes readable when a signal arrives, for poll().
int SignalWakeFd();

}  // namespace kv
