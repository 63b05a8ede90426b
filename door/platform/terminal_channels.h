#pragma once
// The real Channels: the caller's line, the sysop's console and keyboard on
// Linux descriptors, chosen by KORVASH_COM and KORVASH_CONSOLE.
//
//   KORVASH_COM (remote calls only): unset or "stdio" = stdin/stdout;
//     "fd:N" = inherited descriptor N both ways; anything else = a device
//     path, "%d" replaced by the drop file's port number.
//   KORVASH_CONSOLE: a path (a file is appended to; a terminal is also the
//     local keyboard); "none" = no console and no local keys; unset = none
//     when the remote is on stdio, else the terminal on stdin/stdout.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/platform/channels.h"
#include "door/platform/key_decoder.h"
#include "door/runtime/drop_file.h"

namespace kv {

struct ChannelSettings {
    std::optional<std::string> com;
    std::optional<std::string> console;
    bool localeUtf8 = false;
};
ChannelSettings ChannelSettingsFromEnvironment();

class TerminalChannels final : public Channels {
public:
    explicit TerminalChannels(ChannelSettings settings);
    ~TerminalChannels() override;
    TerminalChannels(const TerminalChannels&) = delete;
    TerminalChannels& operator=(const TerminalChannels&) = delete;

    // Start-up step 3. A console named by KORVASH_CONSOLE opens here; an
    // unset one waits for the call type. Until the console is settled the
    // local screen is stderr (the missing-configuration message goes there).
    void OpenConsole();
    // After the drop file: opens the remote for a remote call (step 5) and
    // settles the console and the local keyboard for the call type.
    void OpenForCall(const DropFileInfo& drop, bool localMode);
    // The one-line fatal report: on the console when there is one, else on
    // stderr. Never throws.
    void WriteReport(std::string_view line) noexcept;

    void WriteRemote(std::uint8_t byte) override;
    std::uint8_t ReadRemote() override;
    void WriteConsole(std::uint8_t byte) override;
    void ClearConsole() override;
    bool LocalKeyWaiting() override;
    std::uint8_t ReadLocalKey() override;
    void WaitLocalKey() override;
    TimeOfDay Now() override;

private:
    enum class ConsoleState { Pending, None, Open };
    void OpenNamedConsole(const std::string& path);
    void UseStdioConsole();
    void FillRemote();
    // Reads what the keyboard has within timeoutMs (-1: wait) into the decoder.
    void PumpKeyboard(int timeoutMs);
    void KeyboardGone(int error);

    ChannelSettings settings_;
    bool localMode_ = true;

    int remoteIn_ = -1;
    int remoteOut_ = -1;
    bool ownRemote_ = false;
    std::uint8_t remoteBuf_[512] = {};
    std::size_t remotePos_ = 0;
    std::size_t remoteLen_ = 0;
    RemoteInputFilter remoteFilter_;

    ConsoleState consoleState_ = ConsoleState::Pending;
    int consoleFd_ = -1;
    bool ownConsole_ = false;
    bool consoleUtf8_ = false;

    int keyboardFd_ = -1;
    KeyDecoder keys_;
    std::chrono::steady_clock::time_point lastKeyByte_{};
};

}  // namespace kv
