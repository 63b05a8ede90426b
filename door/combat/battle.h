#pragma once
// What the attacks and covert operations share: reading and writing the
// rival gang, the slot rules, which counts can be sent and the separators.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/data/gang_file.h"
#include "door/play/shared_files.h"
#include "door/runtime/output.h"
#include "door/runtime/random.h"

namespace kv::battle {

// One attack or covert operation on a rival gang. The gang file is opened
// only for each read and write (under its lock, never across a key), so
// every way out of an attack leaves it closed; the rival's changes are
// merged into its record as it is when they are written.
class Battlefield {
public:
    explicit Battlefield(Session& s);
    // The number of gangs, as the int16 the prompts show.
    std::int16_t gangs() const { return gangs_; }
    // Whether `slot` names a gang: slot 0 and the slots past the end never do.
    bool IsGang(std::int32_t slot) const { return slot >= 1 && slot <= gangs_; }
    // Reads a gang (IsGang(slot) must hold) into rivalGang; false (the
    // caller told) when the gang file is busy on another node.
    [[nodiscard]] bool ReadRival(std::int32_t slot);
    // Writes rivalGang's changes, and currentGang's with them in one
    // commit, so the rival's losses and what the attack cost the player
    // reach the file together. False when that can't be done (the file
    // busy, the gang gone): the attack then has no effect, currentGang is
    // put back as it was when the rival was read, and the caller ends the
    // attack there, writing nothing more.
    [[nodiscard]] bool WriteRival();
    // Writes currentGang's changes to its own record: for an attack that
    // wrote no rival, or after WriteRival succeeded.
    void WritePlayer();

private:
    Session& s_;
    std::int16_t gangs_ = 0;
    GangRecord playerBefore_;
};

// A count of men a gang can send: none below 0, none it doesn't hold.
constexpr bool CanSend(std::int32_t count, std::int32_t held) { return count >= 0 && count <= (held > 0 ? held : 0); }

// A separator line in the box-drawing or the plain form.
void Separator(Session& s, std::string_view ansi, std::string_view plain);
// label in 0;37, then the number in the given colour, ending the line.
void ReportLine(Session& s, std::string_view label, std::int32_t n, Color color);

}  // namespace kv::battle
