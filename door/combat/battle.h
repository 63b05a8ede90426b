#pragma once
// What the attacks and covert operations share: the gang file held open for
// one operation, the slot rules, the count prompt and the separators.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/data/gang_file.h"
#include "door/runtime/numbers.h"

namespace kv::battle {

// KORVASH.DAT for one operation; closed when it goes out of scope, so every
// way out of an attack closes it.
class Battlefield {
public:
    explicit Battlefield(Session& s);
    // The number of gangs, as the int16 the prompts show.
    std::int16_t gangs() const { return gangs_; }
    // Whether `slot` names a gang: slot 0 and the slots past the end never do.
    bool IsGang(std::int32_t slot) const { return slot >= 1 && slot <= gangs_; }
    // Reads a gang (IsGang(slot) must hold) into rivalGang.
    void ReadRival(std::int32_t slot);
    // Writes rivalGang back to the slot it was read from.
    void WriteRival();
    // Writes currentGang to its own slot.
    void WritePlayer();
    void Close() { file_.Close(); }

private:
    Session& s_;
    GangFile file_;
    std::int16_t gangs_ = 0;
    std::int32_t rivalSlot_ = 0;
};

struct CountAnswer {
    bool empty = false;  // Enter alone: the default was taken
    ParsedNumber number;
};

// question in 0;37, "[" held "] ", read with the digits of `held` as limit;
// the answer is typed in 1;36 when `cyanAnswer`.
CountAnswer AskCount(Session& s, std::string_view question, std::int32_t held, bool cyanAnswer = false);
// A count of men a gang can send: none below 0, none it doesn't hold.
constexpr bool CanSend(std::int32_t count, std::int32_t held) { return count >= 0 && count <= (held > 0 ? held : 0); }
bool IsEmptyAnswer(const std::string& answer);

std::string Repeat(std::string_view piece, int times);
// A separator line in the box-drawing or the plain form.
void Separator(Session& s, std::string_view ansi, std::string_view plain);
// label in 0;37, then the number in the given colour, ending the line.
void ReportLine(Session& s, std::string_view label, std::int32_t n, int attribute, int foreground);

}  // namespace kv::battle
