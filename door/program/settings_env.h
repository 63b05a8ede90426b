#pragma once
// The settings as the environment gives them, read once at start-up.

namespace kv {

struct Settings;

// The settings the environment gives: every row of SettingRows()
// (door/base/settings.h) and the locale. `getenv` looks a variable up
// (nullptr when it is unset), so tests need not touch the process
// environment; without it, the process environment is read.
Settings SettingsFromEnvironment(const char* (*getenv)(const char*));
Settings SettingsFromEnvironment();

}  // namespace kv
