#include "door/data/score_bulletin.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/base/errors.h"
#include "door/base/numbers.h"
#include "door/data/bulletin_style.h"
#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/data/league.h"
#include "door/data/league_bulletin.h"
#include "door/data/score_page.h"
#include "door/data/server_file.h"
#include "door/formats/codec.h"
#include "door/platform/files.h"

namespace kv {

namespace {

using bulletin::AnsiSink;
using bulletin::BothSinks;
using bulletin::kBlue;
using bulletin::kCyan;
using bulletin::kWhite;
using bulletin::kYellow;

constexpr std::string_view kHeader = " Gang #                Gang Name                  Gang Score      Operations";
static_assert(kHeader.size() == 76);

constexpr int kNumberCell = 3;
constexpr int kNameWidth = 27;
constexpr int kScoreWidth = 22;
constexpr int kOperationsWidth = 15;

std::string Rule() { return bulletin::Rule("The Crime Bosses"); }

// What a gang's line shows, taken from its record.
struct LineFields {
    std::int16_t number;
    std::int32_t score;
    std::int32_t operations;
    // A game server's gang carries its BBS's tag in front of its name.
    std::string shownName;

    explicit LineFields(const GangRecord& g)
        : number(g.gangNumber),
          score(g.score),
          operations(OperationsCount(g)),
          shownName(std::string(LeaderTag(g.leaderName)) + g.gangName) {}
};

template <typename Sink>
void AppendGangLine(Sink& out, const LineFields& g) {
    const std::string n = std::to_string(g.number);
    const std::string s = std::to_string(g.score);
    const std::string o = std::to_string(g.operations);
    const auto len = [](const std::string& t) { return static_cast<std::int64_t>(t.size()); };

    out.Colour(kBlue);
    out.Text("[");
    out.Colour(kWhite);
    out.Pad(kNumberCell - len(n));
    out.Text(n);
    out.Pad(kNumberCell - len(n));
    if (n.size() >= 2) out.Pad(1);
    out.Colour(kBlue);
    out.Text("]");

    const std::string& name = g.shownName;
    out.Colour(kCyan);
    out.Pad(kNameWidth - len(name));
    out.Text(name);

    out.Pad(kScoreWidth - len(s));
    out.Colour(kBlue);
    out.Text("[");
    out.Colour(kYellow);
    out.Text(s);
    out.Colour(kBlue);
    out.Text("]");

    out.Pad(kOperationsWidth - (len(o) + 2));
    out.Colour(kBlue);
    out.Text("{");
    out.Colour(kYellow);
    out.Text(o);
    out.Colour(kBlue);
    out.Text("}");
    out.EndLine();
}

// Lines 1 to 5: blank, title, blank, header, blank.
template <typename Sink>
void AppendHead(Sink& out) {
    out.EndLine();
    out.Colour(kBlue);
    out.Text(Rule());
    out.EndLine();
    out.EndLine();
    out.Colour(kYellow);
    out.Text(kHeader);
    out.EndLine();
    out.EndLine();
}

template <typename Sink>
void AppendTail(Sink& out) {
    out.EndLine();
    out.EndLine();
    out.Colour(kBlue);
    out.Text(Rule());
    out.EndLine();
}

constexpr std::size_t kLineGuess = 160;
constexpr std::size_t kPageLineGuess = 400;

std::span<const std::uint8_t> Bytes(const std::string& t) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
}

// A Linux path; the installer also takes DOS paths (C:\BBS\...), which only
// a DOS batch file could use.
bool IsLinuxPath(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find('\\') == std::string_view::npos;
}

// Writes `data` to a path outside the game directory the way the game's own
// copy is written. A path naming a directory gets the file under its own
// name there, as the batch file's copy would put it. A failure is one line
// for the sysop's screen; the game goes on.
void WriteExtraCopy(std::vector<std::string>& notes, std::string_view path, std::string_view fileName,
                    const std::string& data) {
    std::string dest(path);
    struct stat st {};
    if (dest.back() == '/' || (::stat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
        dest += "/" + std::string(fileName);
    }
    try {
        ReplaceFile(dest, Bytes(data));
    } catch (const FatalIoError& e) {
        notes.push_back("korvash: can't write " + dest + " (" + ErrorText(e.code) + ")");
    }
}

// Rewrites coalesce: a caller whose saves a later rewrite has already
// read leaves the files to that one. Four numbers kept in the first bytes
// of KORSCORE.LCK (a lock file, never replaced) say which: how many
// rewrites have been numbered, each before it reads the gangs; the number
// of the one whose files are in place; the highest number whose read of
// the gangs is done; and the number of the one writing now. Two bytes of
// the same file are locked for them: kCountsByte while the first and
// third are taken or raised (never waiting for anything else),
// kRewriteByte while a rewrite decides and writes. And each rewrite holds a
// byte of its own (FlightByte) from before it records its read until it
// has the rewrite's lock and has said so, or is done. An earlier one that
// leaves the files to it waits on that byte and looks again once it is
// free: a later rewrite killed before it writes, or giving up on a busy
// lock, frees it with neither number raised, and the earlier one then
// writes its own files. A rewrite only ever waits on a later one's byte,
// and never while it holds kRewriteByte. A whole-file lock of KORSCORE.LCK
// (the reset, the clean-up at start) keeps every rewrite out.
constexpr std::int64_t kRewriteByte = 0;
constexpr std::int64_t kCountsByte = 1;
constexpr std::int64_t kFirstFlightByte = std::int64_t{1} << 32;
constexpr std::uint64_t kFlightBytes = std::uint64_t{1} << 32;

std::int64_t FlightByte(std::uint64_t number) {
    return kFirstFlightByte + static_cast<std::int64_t>(number % kFlightBytes);
}

struct RewriteCounts {
    std::uint64_t begun = 0;
    std::uint64_t published = 0;
    std::uint64_t read = 0;
    std::uint64_t writing = 0;
};

[[noreturn]] void CountsFailed(const char* what) {
    throw FatalIoError{errno != 0 ? errno : EIO, std::string(what) + " " + std::string(kBulletinLockName)};
}

RewriteCounts ReadCounts(const FileLock& lock) {
    std::uint8_t b[32] = {};
    ssize_t n;
    do {
        errno = 0;
        n = ::pread(lock.fd(), b, sizeof b, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) CountsFailed("read");
    // A new lock file holds nothing yet: no rewrite has been numbered (one
    // of 16 or 24 bytes, from before reads or writers were counted, none
    // read or writing). After a power cut the first number may lag the
    // others; numbering goes on past them.
    RewriteCounts c{codec::GetU64(b, 0), codec::GetU64(b, 8), codec::GetU64(b, 16), codec::GetU64(b, 24)};
    c.begun = std::max({c.begun, c.published, c.read, c.writing});
    return c;
}

void WriteCountAt(const FileLock& lock, std::uint64_t v, off_t at) {
    std::uint8_t b[8];
    codec::PutU64(b, 0, v);
    ssize_t n;
    do {
        errno = 0;
        n = ::pwrite(lock.fd(), b, sizeof b, at);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof b)) CountsFailed("write");
}

// Only the holder of kCountsByte writes the numbers begun and read, only
// the holder of kRewriteByte the ones writing and in place.
void WriteBegun(const FileLock& lock, const RewriteCounts& c) { WriteCountAt(lock, c.begun, 0); }
void WriteRead(const FileLock& lock, const RewriteCounts& c) { WriteCountAt(lock, c.read, 16); }
void WritePublished(const FileLock& lock, const RewriteCounts& c) { WriteCountAt(lock, c.published, 8); }
void WriteWriting(const FileLock& lock, const RewriteCounts& c) { WriteCountAt(lock, c.writing, 24); }

// The numbers as they are now; nullopt while the counts byte stays busy.
std::optional<RewriteCounts> CurrentCounts() {
    const auto counts = FileLock::AcquireByte(kBulletinLockName, LockMode::Shared, kCountsByte);
    if (!counts) return std::nullopt;
    return ReadCounts(*counts);
}

// `mine` has read the gangs.
bool RecordRead(std::uint64_t mine) {
    const auto counts = FileLock::AcquireByte(kBulletinLockName, LockMode::Exclusive, kCountsByte);
    if (!counts) return false;
    RewriteCounts c = ReadCounts(*counts);
    if (c.read >= mine) return true;
    c.read = mine;
    WriteRead(*counts, c);
    return true;
}

// Until rewrite `later` has the rewrite's lock or is done: it holds its
// byte till then from before it records its read. The wait is the lock
// wait's; past it the caller writes itself.
void AwaitRewrite(std::uint64_t later) {
    [[maybe_unused]] const auto done = FileLock::AcquireByte(kBulletinLockName, LockMode::Shared, FlightByte(later));
}

// What rewrite `mine` is to do once it has read the gangs: leave the files
// to a rewrite that has put them in place since or is writing them, or
// write them itself, holding the returned rewrite's lock (`inFlight` then
// let go). A later rewrite that has read the gangs too is waited for
// first, and looked past once it has gone without writing. No lock when
// the files are left, or Busy (the rewrite's lock held past the wait).
struct WriteTurn {
    FileOutcome outcome = FileOutcome::Ok;
    std::optional<FileLock> lock;
};
WriteTurn TakeWriteTurn(std::uint64_t mine, FileLock& inFlight) {
    std::uint64_t waitedFor = mine;
    for (;;) {
        if (const auto c = CurrentCounts()) {
            if (c->published >= mine || c->writing >= mine) return {};
            if (c->read > waitedFor) {
                waitedFor = c->read;
                AwaitRewrite(waitedFor);
                continue;
            }
        }
        auto lock = FileLock::AcquireByte(kBulletinLockName, LockMode::Exclusive, kRewriteByte);
        if (!lock) return {FileOutcome::Busy, std::nullopt};
        RewriteCounts c = ReadCounts(*lock);
        // A writer numbered later that is not in place was killed writing.
        if (c.published >= mine) return {};
        // One that read after this one is left to write (this one waits for
        // it, without the lock it needs).
        if (c.read > waitedFor) continue;
        c.writing = mine;
        WriteWriting(*lock, c);
        inFlight.Release();
        return {FileOutcome::Ok, std::move(lock)};
    }
}

// Where KORVASH_HTML names a Linux path, the page goes there too (a web
// server's folder).
void WritePageCopy(std::vector<std::string>& notes, const std::string& path, const std::string& page) {
    if (path.empty()) return;
    if (!IsLinuxPath(path)) {
        notes.push_back("korvash: KORVASH_HTML is not an absolute path: " + path);
        return;
    }
    WriteExtraCopy(notes, path, kPageFileName, page);
}

}  // namespace

std::string BuildScoreBulletin(const std::vector<GangRecord>& gangs) {
    std::string text;
    text.reserve(256 + gangs.size() * kLineGuess);
    AnsiSink out{text};
    AppendHead(out);
    for (const GangRecord& g : gangs) AppendGangLine(out, LineFields(g));
    AppendTail(out);
    return text;
}

std::string BuildScorePage(const std::vector<GangRecord>& gangs, std::string_view bbsName, const TimeOfDay& written,
                           const std::optional<std::vector<LeagueRow>>& league) {
    std::string out;
    out.reserve(2048 + gangs.size() * kPageLineGuess);
    StartScorePage(out, bbsName);
    ScorePageWriter page(out);
    AppendHead(page);
    for (const GangRecord& g : gangs) AppendGangLine(page, LineFields(g));
    AppendTail(page);
    if (league) static_cast<void>(AppendLeagueSection(out, *league));
    FinishScorePage(out, written);
    return out;
}

std::string PlainBulletin(const std::string& ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] != '\x1b') {
            out += ansi[i];
            continue;
        }
        // ESC [ parameters, up to the final letter.
        std::size_t j = i + 1;
        if (j < ansi.size() && ansi[j] == '[') {
            ++j;
            while (j < ansi.size() && !(ansi[j] >= '@' && ansi[j] <= '~')) ++j;
        }
        i = j;
    }
    return out;
}

ScoreFilesResult RewriteScoreFiles(const ConfigRecord& config, std::string_view bbsName,
                                   const std::string& pageCopyPath, const std::function<TimeOfDay()>& clock) {
    ScoreFilesResult result;
    // The records are read in one go, without the gang lock where they can
    // be (else under it, which saves on other nodes wait for), and decoded
    // and built into the text after.
    std::optional<GangSnapshot> gangs;
    std::uint64_t mine = 0;
    // Numbered before the gangs are read, so a rewrite with a higher number
    // has read every save made before this one was numbered.
    {
        const auto counts = FileLock::AcquireByte(kBulletinLockName, LockMode::Exclusive, kCountsByte);
        if (!counts) return {FileOutcome::Busy, {}};
        RewriteCounts c = ReadCounts(*counts);
        mine = c.begun + 1;
        c.begun = mine;
        WriteBegun(*counts, c);
    }
    gangs = ReadWithoutLock([](const GangFile& f) { return f.Snapshot(); });
    if (!gangs) {
        const auto lock = LockGangFileShared();
        if (!lock) return {FileOutcome::Busy, {}};
        GangFile file = GangFile::OpenOrCreate();
        gangs = file.Snapshot();
        file.Close();
    }
    // Held until this rewrite writes or is done.
    auto inFlight = FileLock::AcquireByte(kBulletinLockName, LockMode::Exclusive, FlightByte(mine));
    if (!inFlight || !RecordRead(mine)) return {FileOutcome::Busy, {}};
    std::vector<LineFields> lines;
    lines.reserve(static_cast<std::size_t>(gangs->Count()));
    // A game server ranks its BBSes too.
    const ServerFile server = LeagueServer();
    std::vector<LeagueGang> leagueGangs;
    gangs->Scan([&](std::int32_t, const GangRecord& g) {
        lines.emplace_back(g);
        if (!server.bbses.empty()) leagueGangs.push_back(LeagueGangOf(g));
    });
    gangs.reset();
    std::string text;
    std::string page;
    text.reserve(256 + lines.size() * kLineGuess);
    page.reserve(2048 + lines.size() * kPageLineGuess);
    StartScorePage(page, bbsName);
    BothSinks out{AnsiSink{text}, ScorePageWriter(page)};
    AppendHead(out);
    for (const LineFields& g : lines) AppendGangLine(out, g);
    AppendTail(out);
    std::optional<LeagueFiles> league;
    if (!server.bbses.empty()) league = BuildLeagueFiles(page, server, bbsName, leagueGangs);
    FinishScorePage(page, clock());
    const std::string plain = PlainBulletin(text);

    WriteTurn turn = TakeWriteTurn(mine, *inFlight);
    if (!turn.lock) return {turn.outcome, {}};
    const FileLock& lock = *turn.lock;
    RewriteCounts c = ReadCounts(lock);
    const Replacement files[] = {{kBulletinFileName, Bytes(text)},
                                 {kPlainBulletinFileName, Bytes(plain)},
                                 {kPageFileName, Bytes(page)}};
    ReplaceBulletins(files, league);
    // Where the sysop's installer answers name Linux paths, the bulletins go
    // there too (the batch file that would copy them is DOS-only).
    if (IsLinuxPath(config.ansiScorePath))
        WriteExtraCopy(result.sysopNotes, config.ansiScorePath, kBulletinFileName, text);
    if (IsLinuxPath(config.asciiScorePath))
        WriteExtraCopy(result.sysopNotes, config.asciiScorePath, kPlainBulletinFileName, plain);
    WritePageCopy(result.sysopNotes, pageCopyPath, page);
    c.published = mine;
    WritePublished(lock, c);
    return result;
}

std::optional<File> OpenScoreBulletin() { return File::TryOpen(kBulletinFileName, File::Mode::ReadOnly); }

}  // namespace kv
