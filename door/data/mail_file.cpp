#include "door/data/mail_file.h"

#include "door/base/game_files.h"
#include "door/data/record_file.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"

namespace kv {

namespace {

using MailFile = RecordFile<MailCodec>;

MailFile OpenMailFile() { return MailFile(File::Open(kMailFileName, File::Mode::CreateReadWrite)); }

}  // namespace

MailRead ReadMailFor(const MailAddressee& isMine) {
    const auto lock = FileLock::Acquire(kMailLockName, LockMode::Shared);
    if (!lock) return {FileOutcome::Busy, {}};
    MailFile f = OpenMailFile();
    MailRead read;
    // Whole records only: a torn tail left by a crash is not a message.
    for (auto& m : f.ReadAll())
        if (isMine(m)) read.mine.push_back(std::move(m));
    f.Close();
    return read;
}

FileOutcome DeleteShownMail(const std::vector<MailRecord>& shown, const MailAddressee& isMine) {
    const auto lock = FileLock::Acquire(kMailLockName, LockMode::Exclusive);
    if (!lock) return FileOutcome::Busy;
    MailFile mail = OpenMailFile();
    std::vector<bool> removed(shown.size(), false);
    std::vector<MailRecord> kept;
    for (auto& m : mail.ReadAll()) {
        bool drop = false;
        if (isMine(m)) {
            for (std::size_t j = 0; j < shown.size() && !drop; ++j) {
                if (!removed[j] && shown[j] == m) {
                    removed[j] = true;
                    drop = true;
                }
            }
        }
        if (drop) continue;
        kept.push_back(std::move(m));
    }
    mail.Close();
    ReplaceFile(kMailFileName, MailFile::Bytes(kept), kMailTempName);
    return FileOutcome::Ok;
}

FileOutcome AppendMail(const MailRecord& m) {
    const auto lock = FileLock::Acquire(kMailLockName, LockMode::Exclusive);
    if (!lock) return FileOutcome::Busy;
    MailFile f = OpenMailFile();
    const bool first = f.file().Size() == 0;
    f.Append(m);
    f.Sync();
    // The file may have been made just now, here or by a look at the
    // mailbox: its name must outlast a power cut as well as the message.
    if (first) SyncDirectoryOf(f.file().name());
    f.Close();
    return FileOutcome::Ok;
}

void EmptyMailFile() { EmptyFileDurably(kMailFileName); }

}  // namespace kv
