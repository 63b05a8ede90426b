/*
 * Carries one attack's file access: the gang count is taken once at construction, a read keeps a
 * copy of the player's gang, and a failed write restores it.
 */
#include "door/combat/battle.h"

#include "door/base/errors.h"
#include "door/play/shared_files.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"

namespace kv::battle {

Battlefield::Battlefield(Session& s) : s_(s) {
    GangFile f = GangFile::OpenOrCreate();
    gangs_ = Wrap16(f.Count());
    f.Close();
}

bool Battlefield::ReadRival(std::int32_t slot) {
    if (!IsGang(slot)) throw FatalIoError{kErrReadPastEnd, "read " + std::string(kGangFileName)};
    // kv:: is needed, as the bare name would find this member function.
    if (!kv::ReadRival(s_, slot)) return false;
    // Taken only after a successful read, before the attack changes currentGang.
    playerBefore_ = s_.currentGang;
    return true;
}

bool Battlefield::WriteRival() {
    if (WriteAttack(s_)) return true;
    s_.currentGang = playerBefore_;
    return false;
}

void Battlefield::WritePlayer() { SaveGang(s_); }

void Separator(Session& s, std::string_view ansi, std::string_view plain) { SendLine(s, s.ansiEnabled ? ansi : plain); }

void ReportLine(Session& s, std::string_view label, std::int32_t n, Color color) {
    SendText(s, palette::kPlainText, label);
    SendNumberLine(s, color, n);
}

}  // namespace kv::battle
