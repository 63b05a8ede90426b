#pragma once
// The sysop's settings for one run. Start-up reads them from the
// environment once (SettingsFromEnvironment) and hands them down; nothing
// below it reads the environment. SettingRows() is the one list of them.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

// How long a step waits for a lock another node holds, unless told.
inline constexpr std::chrono::milliseconds kDefaultLockWait{5000};

// How long an rlogin client has for its handshake, unless told.
inline constexpr std::chrono::milliseconds kDefaultRloginTimeout{10000};

struct Settings {
    // KORVASH_COM, as given: where a remote caller's line is (unset: stdio,
    // or the line a DOOR32.SYS hands over); set to anything but empty, the
    // call is remote.
    std::optional<std::string> com;
    // KORVASH_CONSOLE, as given: the sysop's screen ("none", or a path).
    std::optional<std::string> console;
    // KORVASH_DROPFILE: the drop file to read; empty = look in the game
    // directory.
    std::string dropFile;
    // KORVASH_ENCODING, as given: the remote caller's character set.
    std::optional<std::string> encoding;
    // KORVASH_LOCK_WAIT_MS (0 = a single attempt).
    std::chrono::milliseconds lockWait = kDefaultLockWait;
    // KORVASH_HTML: where a further copy of the score page goes; empty =
    // nowhere.
    std::string html;
    // KORVASH_RLOGIN_TIMEOUT_MS: how long an rlogin client has for its
    // handshake, and a refused or ended call's screen stays before the
    // line closes.
    std::chrono::milliseconds rloginTimeout = kDefaultRloginTimeout;
    // The locale (LC_ALL, else LC_CTYPE, else LANG) names UTF-8.
    bool localeUtf8 = false;
    // The locale is C or POSIX, or none is set: it names no character set.
    bool localePlain = false;
    // KORVASH_CONSOLE_ENCODING, as given: the console terminal's character
    // set ("utf8" or "cp437"); unset = from the locale.
    std::optional<std::string> consoleEncoding;
    // KORVASH_IDLE_MINUTES: a remote caller who sends nothing for this long
    // is told so and the call ends; 0 = no limit.
    std::chrono::milliseconds idleLimit{0};
    // KORVASH_SECRET, as given: what korvash --connect sends the game
    // server as the rlogin client user. Never shown, logged or stored.
    std::optional<std::string> secret;
};

// One setting of the environment: its row is all a new setting needs
// besides its field in Settings and its use. The reader, korvash --help and
// the documents' check all go through SettingRows().
struct SettingRow {
    std::string_view name;
    // One line on what it sets.
    std::string_view description;
    // A number's range (a value outside it leaves the field as it was);
    // both 0 for a text.
    long long min = 0;
    long long max = 0;
    // Sets the row's field from the variable's value (nullptr: unset).
    void (*parse)(Settings& settings, const SettingRow& row, const char* value);
};

// In the order korvash --help names them.
std::span<const SettingRow> SettingRows();

// Every row's setting from what `getenv` gives (nullptr for a variable
// that is unset); the locale's two flags are left as they are.
void ReadSettingRows(Settings& settings, const char* (*getenv)(const char*));

// "10 minutes", "1 minute"; a limit under a minute (in tests) in seconds.
inline std::string IdleText(std::chrono::milliseconds limit) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
    if (minutes == 0)
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds";
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace kv
