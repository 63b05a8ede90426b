/*
 * Builds the settings by passing one lookup function to the row reader and then to both locale
 * checks.
 */
#include "door/program/settings_env.h"

#include <cstdlib>

#include "door/base/console_text.h"
#include "door/base/settings.h"

namespace kv {

namespace {

// Wrapped because C++20 leaves taking a standard library function's address unspecified.
const char* ProcessEnvironment(const char* name) { return std::getenv(name); }

}  // namespace

Settings SettingsFromEnvironment(const char* (*getenv)(const char*)) {
    Settings settings;
    ReadSettingRows(settings, getenv);
    settings.localeUtf8 = LocaleIsUtf8(getenv);
    settings.localePlain = LocaleIsPlain(getenv);
    return settings;
}

Settings SettingsFromEnvironment() { return SettingsFromEnvironment(ProcessEnvironment); }

}  // namespace kv
