#pragma once
// Files of the game directory: DOS names were case-insensitive, so a name
// is opened by its exact spelling first, else by a case-insensitive match
// in the current directory; new files get the given (upper-case) name.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The existing file's actual name, or nullopt when there is none.
[[nodiscard]] std::optional<std::string> FindGameFile(std::string_view name);
// The name to open: the existing match, else `name` itself.
std::string GameFilePath(std::string_view name);

// open(2) with O_CLOEXEC, never blocking; retried on EINTR unless a signal
// ends the call. Anything but a plain file (a FIFO, a device, a folder)
// throws FatalIoError (EINVAL) saying what it is. A file this call creates gets
// the owner and group of the directory it is made in (where this process
// may give them) and CONFIG.KOR's permissions, so a run as root never
// leaves a file the BBS user can't open; the journal, which every save
// writes, takes KORVASH.DAT's owner, group and permissions instead, with
// the write bit for each of owner and group that may read it. -1 with
// errno on failure.
int OpenGameFile(const std::string& path, int flags);

// A file opened for record I/O. Every failure throws FatalIoError with the
// errno (or kErrReadPastEnd for a short read), except where a function
// says it reports by its result.
class File {
public:
    enum class Mode { ReadOnly, ReadWrite, CreateReadWrite, TruncateReadWrite };

    // Opens; on failure returns nullopt and leaves errno (for callers that
    // have a message of their own for a missing file). A name that is not a
    // plain file is fatal, as OpenGameFile says.
    [[nodiscard]] static std::optional<File> TryOpen(std::string_view name, Mode mode);
    // Opens or throws FatalIoError.
    static File Open(std::string_view name, Mode mode);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    std::int64_t Size() const;
    // Reads exactly out.size() bytes at offset; false at a clean end of
    // file (offset == size); a partial read throws kErrReadPastEnd.
    [[nodiscard]] bool ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const;
    // One write of the whole buffer at offset.
    void WriteAt(std::int64_t offset, std::span<const std::uint8_t> data);
    void Append(std::span<const std::uint8_t> data);
    // Cuts the file to `size` bytes.
    void TruncateTo(std::int64_t size);
    void Sync();
    // fdatasync: the data and what reading it back needs (the size), not
    // the times.
    void SyncData();
    void Close();
    // A second descriptor of the same open file: a write-back error seen
    // through one is seen through the other.
    File Duplicate() const;
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

private:
    File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_ = -1;
    std::string name_;
};

// Whole-file helpers for text files (drop file, display files, bulletin).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> TryReadWholeFile(std::string_view name);
std::vector<std::uint8_t> ReadWholeFile(std::string_view name);

// The file a replacement of `name` writes: where `name` is a symbolic link
// (or a chain of them), the file it finally names, which need not exist.
std::string ReplacementTarget(std::string_view name);
// `fileName` in the directory that holds `path`.
std::string BesidePath(const std::string& path, std::string_view fileName);

// Replaces `name` (a game file, or a path) whole: the data goes to a
// temporary beside the target (ReplacementTarget), named `tempName`, else
// "<target>.<pid>.new", is synced, gets the old file's permissions, owner
// and group (as far as this process may set them; a new file is treated as
// OpenGameFile treats it) and is renamed over the target, whose directory
// is synced then. On failure the temporary is removed and FatalIoError
// thrown; the old file is untouched.
void ReplaceFile(std::string_view name, std::span<const std::uint8_t> data, std::string_view tempName = {});
// Several files replaced as ReplaceFile does, each a whole old or new file
// at every moment, for the price of fewer syncs: all are written before any
// is synced, and each directory is synced once, after the last rename.
struct Replacement {
    std::string_view name;
    std::span<const std::uint8_t> data;
};
void ReplaceFiles(std::span<const Replacement> files);
// The permissions the game directory's rules give `name` when it is made
// (see OpenGameFile), nullopt when nothing there says.
std::optional<unsigned> NewFileMode(std::string_view name);
// fsync of the directory that holds `path`, so a name made there lasts.
void SyncDirectoryOf(const std::string& path);
void RemoveFileIfExists(std::string_view name);
// Deletes the file a replacement of `name` would write; a symbolic link
// to it stays, so the next replacement writes where the sysop pointed it.
// A device, pipe or folder there is left alone.
void RemoveReplacedFileIfExists(std::string_view name);

// Folders of the game directory (the archive of ended seasons). Each change
// syncs the directory that holds it, so the name lasts. A failure is
// FatalIoError.
bool FolderExists(const std::string& path);
// Makes the folder with the mode of the folder it is in, and its owner and
// group where this process may give them; one already there is kept.
void MakeFolder(const std::string& path);
// The names in a folder, but "." and ".."; none when there is no folder.
std::vector<std::string> FolderEntries(const std::string& path);
// Removes a folder of plain files with its files (a rewrite's half-made
// folder).
void RemoveFolderOfFiles(const std::string& path);
// rename(2) of a file or folder, then the sync of the directory `to` is in.
void RenameDurably(const std::string& from, const std::string& to);

}  // namespace kv
