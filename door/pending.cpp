// Weak placeholders for functions still being written in other parts of the
// tree, so that every part links while it is built. A real definition
// anywhere overrides these. This file is deleted once everything is in.
#include <stdexcept>

#include "door/combat/combat.h"
#include "door/data/config_file.h"
#include "door/data/config_record.h"
#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/economy/economy.h"
#include "door/mail/mail.h"
#include "door/runtime/display.h"
#include "door/runtime/drop_file.h"
#include "door/runtime/input.h"
#include "door/session/player.h"
#include "door/sysop/sysop.h"

// Takes a whole signature as one argument and turns it into a weak definition whose body only
// throws. Because that body never returns, functions with a result need no return statement, and a
// result type such as GangFile needs no default constructor. #sig puts the signature itself in the
// message, so a call to PressEnter reports "not built yet: void PressEnter(Session&)". Commas
// inside the parameter list are shielded by its parentheses; one in a templated return type would
// split the macro's argument. The std::logic_error matches neither handler in main, so it isn't
// turned into an exit status there.
#define KV_PENDING(sig) \
    [[gnu::weak]] sig { throw std::logic_error("not built yet: " #sig); }

namespace kv {
// Each entry must match its header declaration exactly, with namespace kv around it. If a free
// function's parameters change in the header alone, the old entry still compiles, as a separate
// overload, and callers of the new form get no placeholder from it. A member entry carries its
// class name and its const, and a mismatch there fails to compile. Parameters stay unnamed because
// the bodies never use them, and no semicolon follows an entry since the macro expands to a
// complete definition. Weak gives way to one strong definition; two strong ones would still clash
// at link time.
KV_PENDING(std::string InputLine(Session&, int))
KV_PENDING(std::string InputKeys(Session&, int))
KV_PENDING(std::string AwaitEnter(Session&, int))
KV_PENDING(char AskYesNo(Session&, std::string_view))
KV_PENDING(void PressEnter(Session&))
KV_PENDING(void AskAbortContinueRestart(Session&))
KV_PENDING(void SysopChat(Session&))
KV_PENDING(void ShowTextFile(Session&, std::string_view))
KV_PENDING(void ShowAnsiFile(Session&, std::string_view))
KV_PENDING(void ShowSupplyFile(Session&, std::string_view))
KV_PENDING(DropFileInfo ParseDropFile(std::string_view))
KV_PENDING(void ReadDropFile(Session&))
KV_PENDING(bool IsLocalCall(const DropFileInfo&))
KV_PENDING(bool IsAnsiCall(const DropFileInfo&))
KV_PENDING(GangBytes EncodeGang(const GangRecord&))
KV_PENDING(GangRecord DecodeGang(std::span<const std::uint8_t, kGangRecordSize>))
KV_PENDING(std::int32_t ComputeScore(const GangRecord&))
KV_PENDING(std::int32_t OperationsCount(const GangRecord&))
KV_PENDING(ConfigBytes EncodeConfig(const ConfigRecord&))
KV_PENDING(ConfigRecord DecodeConfig(std::span<const std::uint8_t, kConfigRecordSize>))
KV_PENDING(GangFile GangFile::OpenOrCreate())
KV_PENDING(std::optional<GangFile> GangFile::TryOpenExisting())
KV_PENDING(std::int32_t GangFile::Count() const)
KV_PENDING(bool GangFile::Read(std::int32_t, GangRecord&) const)
KV_PENDING(void GangFile::Write(std::int32_t, const GangRecord&))
KV_PENDING(std::int16_t CountGangs(Session&))
KV_PENDING(void ReadRival(Session&, std::int32_t))
KV_PENDING(void WriteRival(Session&))
KV_PENDING(void SaveGang(Session&))
KV_PENDING(void RecomputeScore(Session&))
KV_PENDING(void CompactGangFile(std::int16_t))
KV_PENDING(void LoadConfig(Session&))
KV_PENDING(void SaveConfig(Session&))
KV_PENDING(std::string BuildScoreBulletin(const std::vector<GangRecord>&))
KV_PENDING(void WriteScoreFiles(Session&))
KV_PENDING(void FindOrEnrolGang(Session&))
KV_PENDING(void EnrolNewGang(Session&, std::int16_t))
KV_PENDING(void MainMenu(Session&))
KV_PENDING(void ShowDocumentation(Session&))
KV_PENDING(void ShowTitleScreen(Session&))
KV_PENDING(void ShowCredits(Session&))
KV_PENDING(void PlayTurns(Session&))
KV_PENDING(void DailyEarnings(Session&))
KV_PENDING(void Upkeep(Session&))
KV_PENDING(void BankVisit(Session&))
KV_PENDING(void FoodVendor(Session&))
KV_PENDING(void StatusScreen(Session&))
KV_PENDING(void ShowScoreboard(Session&))
KV_PENDING(void PurchaseMenu(Session&))
KV_PENDING(void SpecialMenu(Session&))
KV_PENDING(void BlackMarket(Session&))
KV_PENDING(void TransferMenu(Session&))
KV_PENDING(void DisbandGang(Session&))
KV_PENDING(void AttackPhase(Session&))
KV_PENDING(void CovertMenu(Session&))
KV_PENDING(MailBytes EncodeMail(const MailRecord&))
KV_PENDING(MailRecord DecodeMail(std::span<const std::uint8_t, kMailRecordSize>))
KV_PENDING(void CheckMailbox(Session&))
KV_PENDING(void ReadMail(Session&))
KV_PENDING(void ShowMailMessage(Session&, const MailRecord&))
KV_PENDING(void SendMail(Session&))
KV_PENDING(void PostMail(Session&, const MailRecord&))
KV_PENDING(void SysopMenu(Session&))
KV_PENDING(void ResetGame(Session&))
KV_PENDING(void PurgeGang(Session&, std::int16_t))
KV_PENDING(void SysopScoreboard(Session&))
KV_PENDING(void GameStatistics(Session&))
KV_PENDING(void GameEditor(Session&))
KV_PENDING(void PlayerEditor(Session&))
KV_PENDING(void ConfigEditor(Session&))
}  // namespace kv
