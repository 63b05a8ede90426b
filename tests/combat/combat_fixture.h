#pragma once
// A small battlefield for the attack and covert tests: a gang file built for
// the case, the player's gang loaded from it, plain text on the caller's
// side, and the frozen clock set to a moment whose draws are known; and
// scripted dice for the rules alone.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "door/combat/rules.h"
#include "door/formats/gang_record.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace combattest {

inline kv::GangRecord Gang(const std::string& name) {
    kv::GangRecord g = kvtest::NewGang(name, name + " Boss");
    g.grunts = g.henchmen = g.hitMen = 0;
    g.cash = 0;
    return g;
}

// Every draw after a re-seed is the first value of the stream: on a frozen
// clock it is the same fraction of every range. This finds a moment whose
// fraction lies in [low, high).
inline kv::TimeOfDay ClockWithFraction(double low, double high) {
    kvtest::FakeChannels io;
    kv::Random probe;
    for (int sec = 0; sec < 60; ++sec) {
        for (int cs = 0; cs < 100; ++cs) {
            io.now.second = sec;
            io.now.hundredths = cs;
            kv::ReseedFromClock(probe, io);
            const double f = kv::RandomBelow(probe, 65535) / 65535.0;
            if (f >= low && f < high) return io.now;
        }
    }
    ADD_FAILURE() << "no moment with a draw fraction in [" << low << ", " << high << ")";
    return io.now;
}

inline int OpenDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

// The number printed after `label` (the first occurrence after `from`).
inline std::int32_t NumberAfter(const std::string& text, const std::string& label, std::size_t from = 0) {
    const auto at = text.find(label, from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "missing \"" << label << "\"";
        return 0;
    }
    return std::stoi(text.substr(at + label.size()));
}

// The colour sequence the door sends for SetColor(attribute, foreground).
inline std::string Ansi(int attribute, int foreground) {
    return "\x1b[" + std::to_string(attribute) + ";" + std::to_string(foreground) + ";40m";
}

inline int Occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// Hands out the scripted draws in order and keeps what was asked: the
// trace has "r" for a re-seed and "d" for a draw, the ranges the low 16
// bits of each n asked for.
class ScriptedDice final : public kv::battle::Dice {
public:
    explicit ScriptedDice(std::vector<std::int32_t> draws) : draws_(std::move(draws)) {}
    ~ScriptedDice() { EXPECT_EQ(next_, draws_.size()) << "draws left over"; }
    ScriptedDice(const ScriptedDice&) = delete;
    ScriptedDice& operator=(const ScriptedDice&) = delete;

    void Reseed() override { trace += 'r'; }
    std::int32_t Below(std::int64_t n) override {
        trace += 'd';
        const std::int32_t range = static_cast<std::int32_t>(n & 0xFFFF);
        ranges.push_back(range);
        if (next_ >= draws_.size()) {
            ADD_FAILURE() << "more draws than scripted";
            return 0;
        }
        const std::int32_t v = draws_[next_++];
        EXPECT_TRUE(range == 0 ? v == 0 : v >= 0 && v < range) << v << " drawn below " << range;
        return v;
    }

    std::string trace;
    std::vector<std::int32_t> ranges;

private:
    std::vector<std::int32_t> draws_;
    std::size_t next_ = 0;
};

class Battle : public ::testing::Test {
protected:
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t{false, false};

    // Writes the gangs (numbered by slot) and plays as gang `me`.
    void Field(std::vector<kv::GangRecord> gangs, std::size_t me) {
        kvtest::WriteGangFile(gangs);
        t.s.currentGang = kvtest::ReadGangFile()[me - 1];
        t.s.config = kvtest::DefaultConfig();
        t.s.config.specialAttacksAllowed = 1;
    }
    kv::GangRecord Stored(std::size_t slot) const { return kvtest::ReadGangFile()[slot - 1]; }
    const std::string& Seen() const { return t.Seen(); }
    // Runs the attack with the keys and checks every key was used and the
    // gang file closed again.
    void Run(const std::function<void(kv::Session&)>& attack, const std::string& keys) {
        t.io.remoteIn = keys;
        const int before = OpenDescriptors();
        attack(t.s);
        EXPECT_EQ(OpenDescriptors(), before) << "a file was left open";
        EXPECT_EQ(t.io.remotePos, t.io.remoteIn.size()) << "keys left over";
    }
};

}  // namespace combattest
