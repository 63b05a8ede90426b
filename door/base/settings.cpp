/*
 * Turns environment variables into fields of Settings by way of one table. ReadSettingRows walks
 * the rows, looks each name up through the function it is given and passes the result, null
 * included, to the row's own lambda. Texts go through Given and are stored unjudged. Numbers go
 * through WholeNumber and are stored only when they parse and fit the row's range, so a bad number
 * leaves the field's earlier value standing.
 */
#include "door/base/settings.h"

#include <cerrno>
#include <cstdlib>

namespace kv {

namespace {

// Keeps unset apart from empty: a null pointer gives nullopt, while "" gives an optional holding
// an empty string.
std::optional<std::string> Given(const char* value) {
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// A whole number in the row's range; nullopt for anything else, unset or
// empty included.
std::optional<long long> WholeNumber(const char* text, const SettingRow& row) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so a leftover error
    // would reject a good number.
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    // With the idle row's range of 0 to 1440, "1440" passes, "1441" is out of range and "15m"
    // stops at the m.
    if (errno != 0 || *end != '\0' || n < row.min || n > row.max) return std::nullopt;
    return n;
}

constexpr SettingRow kSettingRows[] = {
    {"KORVASH_COM", "the caller's line (stdio, fd:N or a device); set, every call is remote", 0, 0,
     [](Settings& s, const SettingRow&, const char* v) { s.com = Given(v); }},
    {"KORVASH_CONSOLE", "the sysop's mirror: none, or a path (a terminal there is the local keyboard)", 0, 0,
     [](Settings& s, const SettingRow&, const char* v) { s.console = Given(v); }},
    {"KORVASH_CONSOLE_ENCODING", "the console's character set, utf8 or cp437; unset: from the locale", 0, 0,
     [](Settings& s, const SettingRow&, const char* v) { s.consoleEncoding = Given(v); }},
    {"KORVASH_DROPFILE", "the drop file by path; unset: the first one found in the game directory", 0, 0,
     [](Settings& s, const SettingRow&, const char* v) { s.dropFile = Given(v).value_or(""); }},
    {"KORVASH_ENCODING", "the caller's character set, utf8 or cp437 (unset)", 0, 0,
     [](Settings& s, const SettingRow&, const char* v) { s.encoding = Given(v); }},
    {"KORVASH_IDLE_MINUTES", "minutes of silence after which a remote call ends; unset or 0: no limit", 0, 24LL * 60,
     [](Settings& s, const SettingRow& row, const char* v) {
         if (const auto n = WholeNumber(v, row)) s.idleLimit = std::chrono::minutes{*n};
     }},
    {"KORVASH_LOCK_WAIT_MS", "how long a step waits for another node's lock (0: one attempt)", 0, 3600LL * 1000,
     [](Settings& s, const SettingRow& row, const char* v) {
         if (const auto n = WholeNumber(v, row)) s.lockWait = std::chrono::milliseconds{*n};
     }},
    {"KORVASH_HTML", "where a further copy of the score page goes; unset: nowhere", 0, 0,
     [](Settings& s, const SettingRow&, const char* v) { s.html = Given(v).value_or(""); }},
    {"KORVASH_RLOGIN_TIMEOUT_MS", "how long an rlogin client has for its handshake", 1, 60LL * 1000,
     [](Settings& s, const SettingRow& row, const char* v) {
         if (const auto n = WholeNumber(v, row)) s.rloginTimeout = std::chrono::milliseconds{*n};
     }},
    {"KORVASH_SECRET", "--connect only: the secret sent to the game server as the rlogin client user", 0, 0,
     [](Settings& s, const SettingRow&, const char* v) { s.secret = Given(v); }},
};

}  // namespace

std::span<const SettingRow> SettingRows() { return kSettingRows; }

void ReadSettingRows(Settings& settings, const char* (*getenv)(const char*)) {
    for (const SettingRow& row : kSettingRows) {
        // The copy supplies the terminating null that a C string needs and a string_view does not
        // promise.
        const std::string name(row.name);
        row.parse(settings, row, getenv(name.c_str()));
    }
}

}  // namespace kv
