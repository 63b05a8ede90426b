/*
 * Sets up a game directory and session for playing a shop dialogue: a test fills in the gang,
 * scripts the caller's keys with Type, runs the shop code and checks the output through Saw.
 */
#pragma once
// A shop dialogue run in a fresh game directory on scripted caller keys.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/formats/gang_record.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace econtest {

inline std::string Esc(int a, int f) { return "\x1b[" + std::to_string(a) + ";" + std::to_string(f) + ";40m"; }

inline std::string Pad(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

struct Shop {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    // Refers into t, so t must stay declared above it; dir comes first so the session starts and
    // ends inside the directory.
    kv::GangRecord& g = t.s.currentGang;

    explicit Shop(bool ansi = false) : t(false, ansi) {
        kvtest::WriteFileBytes("SUPPLY.KOR", "SUPPLY LIST\r\n");
        kvtest::WriteFileBytes("SUPPLY.ASC", "SUPPLY LIST\r\n");
        g.gangName = "The Buyers";
        g.gangNumber = 1;
    }
    void Type(std::string keys) { t.io.remoteIn = std::move(keys); }
    const std::string& Seen() const { return t.Seen(); }
    bool Saw(std::string_view text) const { return Seen().find(text) != std::string::npos; }
};

}  // namespace econtest
