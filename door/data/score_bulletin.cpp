#include "door/data/score_bulletin.h"

#include <string_view>
#include <sys/stat.h>

#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/platform/files.h"
#include "door/runtime/errors.h"
#include "door/runtime/numbers.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

constexpr std::string_view kBulletinName = "KORSCORE.ANS";
// KORVASH.BAT copies this one to the sysop's plain-text bulletin path.
constexpr std::string_view kPlainBulletinName = "KORSCORE.TXT";
constexpr std::string_view kEol = "\r\n";

constexpr std::string_view kBlue = "\x1b[1;34;40m";
constexpr std::string_view kWhite = "\x1b[1;37;40m";
constexpr std::string_view kYellow = "\x1b[1;33;40m";
constexpr std::string_view kCyan = "\x1b[0;36;40m";

constexpr std::string_view kHeader =
    " Gang #                Gang Name                  Gang Score      Operations";
static_assert(kHeader.size() == 76);

constexpr int kNumberCell = 3;
constexpr int kNameWidth = 27;
constexpr int kScoreWidth = 22;
constexpr int kOperationsWidth = 15;

void Pad(std::string& out, std::int64_t n) {
    if (n > 0) out.append(static_cast<std::size_t>(n), ' ');
}

std::string Rule() {
    constexpr char kDoubleBar = '\xCD';
    std::string r = "<";
    r.append(29, kDoubleBar);
    r += "The Crime Bosses";
    r.append(33, kDoubleBar);
    r += ">";
    return r;
}

void AppendGangLine(std::string& out, const GangRecord& g) {
    const std::string n = std::to_string(g.gangNumber);
    const std::string s = std::to_string(g.score);
    const std::string o = std::to_string(OperationsCount(g));
    const auto len = [](const std::string& t) { return static_cast<std::int64_t>(t.size()); };

    out += kBlue;
    out += '[';
    out += kWhite;
    Pad(out, kNumberCell - len(n));
    out += n;
    Pad(out, kNumberCell - len(n));
    if (n.size() >= 2) out += ' ';
    out += kBlue;
    out += ']';

    out += kCyan;
    Pad(out, kNameWidth - len(g.gangName));
    out += g.gangName;

    Pad(out, kScoreWidth - len(s));
    out += kBlue;
    out += '[';
    out += kYellow;
    out += s;
    out += kBlue;
    out += ']';

    Pad(out, kOperationsWidth - (len(o) + 2));
    out += kBlue;
    out += '{';
    out += kYellow;
    out += o;
    out += kBlue;
    out += '}';
    out += kEol;
}

// Lines 1 to 5: blank, title, blank, header, blank.
void AppendHead(std::string& out) {
    out += kEol;
    out += kBlue;
    out += Rule();
    out += kEol;
    out += kEol;
    out += kYellow;
    out += kHeader;
    out += kEol;
    out += kEol;
}

void AppendTail(std::string& out) {
    out += kEol;
    out += kEol;
    out += kBlue;
    out += Rule();
    out += kEol;
}

constexpr std::size_t kLineGuess = 160;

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
// on the sysop's screen; the game goes on.
void WriteExtraCopy(Session& s, std::string_view path, std::string_view fileName, const std::string& data) {
    std::string dest(path);
    struct stat st {};
    if (dest.back() == '/' || (::stat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
        dest += "/" + std::string(fileName);
    }
    try {
        ReplaceFile(dest, Bytes(data));
    } catch (const FatalIoError& e) {
        const std::string line = "\r\nkorvash: can't write " + dest + " (error " + std::to_string(e.code) + ")\r\n";
        for (const char c : line) s.io.WriteConsole(static_cast<std::uint8_t>(c));
    }
}

}  // namespace

std::string BuildScoreBulletin(const std::vector<GangRecord>& gangs) {
    std::string out;
    out.reserve(256 + gangs.size() * kLineGuess);
    AppendHead(out);
    for (const GangRecord& g : gangs) AppendGangLine(out, g);
    AppendTail(out);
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

void WriteScoreFiles(Session& s) {
    NewLine(s);
    SetColor(s, 0, 37);
    SendText(s, "Appending Score Files......");

    // Each gang's line is built as its record is read: no copy of the
    // whole file is kept.
    std::string text;
    {
        const auto lock = LockForCaller(s, kGangLockName, LockMode::Shared);
        if (!lock) return;
        GangFile file = GangFile::OpenOrCreate();
        text.reserve(256 + static_cast<std::size_t>(file.Count()) * kLineGuess);
        AppendHead(text);
        file.Scan([&](std::int32_t, const GangRecord& g) {
            AppendGangLine(text, g);
            return true;
        });
        file.Close();
    }
    AppendTail(text);

    const auto lock = LockForCaller(s, kBulletinLockName, LockMode::Exclusive);
    if (!lock) return;
    const std::string plain = PlainBulletin(text);
    ReplaceFile(kBulletinName, Bytes(text));
    ReplaceFile(kPlainBulletinName, Bytes(plain));
    // Where the sysop's installer answers name Linux paths, the bulletins go
    // there too (the batch file that would copy them is DOS-only).
    if (IsLinuxPath(s.config.ansiScorePath)) WriteExtraCopy(s, s.config.ansiScorePath, kBulletinName, text);
    if (IsLinuxPath(s.config.asciiScorePath)) WriteExtraCopy(s, s.config.asciiScorePath, kPlainBulletinName, plain);
}

}  // namespace kv
