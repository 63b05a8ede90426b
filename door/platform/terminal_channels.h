#pragma once
// The real Channels: the caller's line, the sysop's console and keyboard on
// Linux descriptors, chosen by the settings KORVASH_COM and KORVASH_CONSOLE.
//
//   KORVASH_COM (a call is remote whenever it is set): unset or "stdio" = stdin/stdout;
//     "fd:N" = inherited descriptor N both ways; anything else = a device
//     path, "%d" replaced by the drop file's port number.
//     Unset, a DOOR32.SYS that hands over an open socket (or, for a serial
//     call, an open terminal) makes that descriptor the line; any other
//     handle leaves the line on stdio.
//   KORVASH_ENCODING (remote calls only): unset or "cp437" = the caller's
//     terminal has code page 437; "utf8" = it takes UTF-8: bytes 80h to FFh
//     go out as their code page 437 glyphs and its UTF-8 keys come back as
//     code page 437 (a character code page 437 lacks becomes '?').
//   A line that is a TCP socket speaks telnet; one that is a terminal other
//     than stdio is set up as a serial line at the drop file's speed.
//   KORVASH_CONSOLE: a path (a file is appended to; a terminal is also the
//     local keyboard); "none" = no console and no local keys; unset = none
//     when the remote is on stdio, else the terminal on stdin/stdout.
//     A console that fails (a full disk, a reader gone) is reported once on
//     stderr and closed; the call goes on without it.
//   KORVASH_CONSOLE_ENCODING: "utf8" or "cp437" for the console; unset = a
//     terminal console is UTF-8 when the locale names UTF-8 or names no
//     character set at all (C, POSIX, unset), and a file gets the bytes.
//   KORVASH_IDLE_MINUTES (Settings::idleLimit): a remote read that waits
//     that long for the caller throws FatalIoError kErrIdle, its text
//     the words the call's end is reported in.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/base/drop_info.h"
#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/platform/bursts.h"
#include "door/platform/channels.h"
#include "door/platform/key_decoder.h"
#include "door/platform/line_codec.h"
#include "door/platform/rlogin.h"

namespace kv {

// Where a remote call's line is. Throws FatalIoError for a KORVASH_COM that
// names no usable descriptor.
struct RemoteChoice {
    enum class Kind { Stdio, Descriptor, Device };
    Kind kind = Kind::Stdio;
    int fd = -1;       // Descriptor
    std::string path;  // Device, with the port number filled in
};
RemoteChoice ChooseRemote(const Settings& settings, const DropFileInfo& drop);
// True for "utf8" (any case, "utf-8" too), false for unset or "cp437";
// throws FatalIoError (EINVAL) for anything else.
bool RemoteEncodingIsUtf8(const std::optional<std::string>& encoding);
// Whether a console that is a terminal (`terminal`) or a file shows code
// page 437 as UTF-8; throws FatalIoError (EINVAL) for a
// KORVASH_CONSOLE_ENCODING other than utf8 or cp437.
bool ConsoleIsUtf8(const Settings& settings, bool terminal);
// True when fd is a TCP socket (the line then carries telnet).
bool IsTcpSocket(int fd);
// Errors of a line whose other end is gone: a hang-up, not a fault.
bool LineIsGone(int error);

class TerminalChannels final : public Channels {
public:
    explicit TerminalChannels(Settings settings);
    ~TerminalChannels() override;
    TerminalChannels(const TerminalChannels&) = delete;
    TerminalChannels& operator=(const TerminalChannels&) = delete;

    // Start-up opens the console before it reads the drop file. A console
    // named by KORVASH_CONSOLE opens here; an unset one waits for the call
    // type. Until the console is settled the
    // local screen is stderr (the missing-configuration message goes there).
    void OpenConsole();
    // After the drop file: opens the remote for a remote call and settles
    // the console and the local keyboard for the call type.
    void OpenForCall(const DropFileInfo& drop, bool localMode);
    // Before OpenForCall: the call is an rlogin one on fd, whose handshake
    // is read; `firstKeys` came after it. The line then carries raw bytes
    // (UTF-8 when `utf8`), the client's window size is taken out of them,
    // and there is no console unless KORVASH_CONSOLE names one. The NUL
    // that accepts the handshake leads the first burst, and the client is
    // asked for its window size once that burst is out.
    void UseRloginLine(int fd, std::string firstKeys, bool utf8);
    bool Rlogin() const { return rlogin_; }
    // The window size the rlogin client last sent; 80 x 25 until it does.
    WindowSize Window() const { return rloginIn_.window().value_or(WindowSize{}); }
    // True when the game sent the caller something after its last key.
    bool SentSinceLastKey() const { return sentSinceKey_; }
    // Flushes, then waits up to `limit` for a key (taken and dropped) or
    // the line's end; false when none came. Never throws.
    bool AwaitRemoteKey(std::chrono::milliseconds limit) noexcept;
    // How the line was set up, for tests and the report.
    bool Telnet() const { return telnet_; }
    bool RemoteUtf8() const { return remoteUtf8_; }
    int RemoteFd() const { return remoteIn_; }
    // The one-line report of how the call ended: on the console between
    // line ends when there is one, else on stderr as a plain line. Never
    // throws.
    void WriteReport(std::string_view line) noexcept;
    // The same line to the caller, on a remote call whose line still takes
    // it (within the wait of FlushAtExit); before the call's line is open,
    // on the line KORVASH_COM names when that is stdio or an inherited
    // descriptor. True when the line took all of it. Never throws.
    bool ReportToCaller(std::string_view line) noexcept;
    // After a report the line took, where the idle limit is set: asks for
    // Enter (kFatalEnterPrompt) and waits for it, the idle limit at most,
    // or till the line ends or a signal comes. Never throws.
    void AwaitEnterAfterReport() noexcept;
    // The call has ended (a hang-up, a signal, the idle limit): nothing more
    // goes to the caller's line, and what the console is sent meanwhile (a
    // save on the way out) is written without waiting or failing.
    void EndCall() noexcept;
    // On the way out after a fatal error or a signal: what is held goes out
    // as far as the devices take it without waiting long. Never throws.
    void FlushAtExit() noexcept;

    void WriteRemote(std::uint8_t byte) override;
    std::uint8_t ReadRemote() override;
    void WriteConsole(std::uint8_t byte) override;
    void ClearConsole() override;
    void WriteText(std::string_view text, bool toRemote) override;
    // On the console when there is one, else a plain line on stderr.
    void WriteSysopNote(std::string_view line) override;
    bool LocalKeyWaiting() override;
    std::uint8_t ReadLocalKey() override;
    void WaitLocalKey() override;
    TimeOfDay Now() override;
    // Output is held in one burst per channel until a flush point; this
    // writes both out, remote first.
    void Flush() override;

private:
    enum class ConsoleState { Pending, None, Open };
    void OpenNamedConsole(const std::string& path);
    void UseStdioConsole();
    void FillRemote();
    // Reads what the keyboard has within timeoutMs (-1: wait) into the decoder.
    void PumpKeyboard(int timeoutMs);
    void KeyboardGone(int error);
    void FlushIfFull();
    void AddRemote(std::uint8_t byte);
    void AddConsole(std::uint8_t byte);
    // A console write failed: one line on stderr, and no console from now on.
    void ConsoleFailed(const FatalIoError& e) noexcept;

    Settings settings_;
    bool localMode_ = true;
    // The terminal modes remembered before this object changed any.
    int savedModes_ = 0;
    bool ended_ = false;

    int remoteIn_ = -1;
    int remoteOut_ = -1;
    bool ownRemote_ = false;
    Burst remoteBurst_;
    std::uint8_t remoteBuf_[512] = {};
    std::size_t remotePos_ = 0;
    std::size_t remoteLen_ = 0;
    RemoteInputFilter remoteFilter_;
    bool telnet_ = false;
    TelnetInput telnetIn_;
    bool remoteUtf8_ = false;
    bool clearWithAnsi_ = false;
    Utf8Input utf8In_;
    bool rlogin_ = false;
    // OpenForCall or UseRloginLine has run: the call's line is settled.
    bool lineSettled_ = false;
    bool askWindow_ = false;
    RloginInput rloginIn_;
    std::uint8_t rloginOut_[4] = {};
    int rloginOutLen_ = 0;
    int rloginOutPos_ = 0;
    std::string preRead_;
    bool sentSinceKey_ = false;

    ConsoleState consoleState_ = ConsoleState::Pending;
    int consoleFd_ = -1;
    bool ownConsole_ = false;
    Burst consoleBurst_;
    bool consoleUtf8_ = false;
    std::string consoleName_;

    int keyboardFd_ = -1;
    KeyDecoder keys_;
    std::chrono::steady_clock::time_point lastKeyByte_{};
};

}  // namespace kv
