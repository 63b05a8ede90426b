#include "door/data/config_file.h"

#include <string>
#include <string_view>

#include "door/data/config_record.h"
#include "door/platform/files.h"
#include "door/runtime/errors.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

constexpr std::int64_t kRecordOffset = static_cast<std::int64_t>(kConfigRecordSize);

void WriteLocal(Session& s, std::string_view text) {
    for (const char c : text) s.io.WriteConsole(static_cast<std::uint8_t>(c));
}

}  // namespace

void LoadConfig(Session& s) {
    auto f = File::TryOpen(kConfigFileName, File::Mode::ReadWrite);
    if (!f) {
        // Nothing else is open yet, so this goes to the sysop's screen only.
        WriteLocal(s, "The Configuration File Is Missing!\r\n");
        throw ProgramExit{1};
    }
    ConfigBytes bytes{};
    if (!f->ReadAt(kRecordOffset, bytes))
        throw FatalIoError{kErrReadPastEnd, "read " + std::string(kConfigFileName)};
    f->Close();
    s.config = DecodeConfig(bytes);
}

void SaveConfig(Session& s) {
    auto f = File::TryOpen(kConfigFileName, File::Mode::ReadWrite);
    // Record 1 can only be reached when record 0 is there in full.
    if (!f || f->Size() < kRecordOffset) {
        NewLine(s);
        SendLine(s, "Configuration File Corrupt Or Missing.");
        SendLine(s, "Inform SysOp PRONTO!");
        NewLine(s);
        PressEnter(s);
        throw ProgramExit{1};
    }
    const ConfigBytes bytes = EncodeConfig(s.config);
    f->WriteAt(kRecordOffset, bytes);
    f->Close();
}

}  // namespace kv
