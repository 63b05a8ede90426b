#include "door/runtime/drop_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/base/shown_text.h"
#include "door/platform/files.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

constexpr std::size_t kMaxText = 255;
constexpr char kEndOfFile = 0x1A;  // DOS text files may end in Ctrl-Z

// Reads CHAIN.TXT the way a Pascal text file is read: a text line is taken
// whole, a number skips blanks and line ends first (so a blank numeric line
// takes its value from the next line that holds something) and then skips
// the rest of its line.
class DropFileReader {
public:
    DropFileReader(std::string_view text, std::string_view name)
        : text_(text.substr(0, text.find(kEndOfFile))), name_(name) {}

    std::string Text() {
        const std::size_t end = LineEnd();
        std::string line(text_.substr(pos_, end - pos_));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxText) line.resize(kMaxText);
        NextLine(end);
        return line;
    }

    // The first byte of the line (or CR on an empty one), as a character read does.
    char Character() {
        const std::size_t end = LineEnd();
        const char c = pos_ < end ? text_[pos_] : '\r';
        NextLine(end);
        return c;
    }

    std::int32_t Integer(int line) {
        const std::string word = Word();
        if (word.empty()) return 0;  // the file ended first
        std::size_t i = (word[0] == '+' || word[0] == '-') ? 1 : 0;
        if (i == word.size()) Fail(line, word);
        std::int64_t v = 0;
        for (; i < word.size(); ++i) {
            if (word[i] < '0' || word[i] > '9') Fail(line, word);
            v = v * 10 + (word[i] - '0');
            if (v > 0x7FFFFFFFLL + 1) Fail(line, word);
        }
        if (word[0] == '-') v = -v;
        if (v > 0x7FFFFFFFLL) Fail(line, word);
        return static_cast<std::int32_t>(v);
    }

    // Digits with an optional fraction and exponent; the value is not kept.
    void Real(int line) {
        const std::string word = Word();
        std::size_t i = (!word.empty() && (word[0] == '+' || word[0] == '-')) ? 1 : 0;
        const auto digits = [&] {
            const std::size_t from = i;
            while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
            return i - from;
        };
        if (word.empty()) return;
        std::size_t count = digits();
        if (i < word.size() && word[i] == '.') {
            ++i;
            count += digits();
        }
        if (count == 0) Fail(line, word);
        if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
            ++i;
            if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
            if (digits() == 0) Fail(line, word);
        }
        if (i != word.size()) Fail(line, word);
    }

private:
    std::size_t LineEnd() const {
        const std::size_t lf = text_.find('\n', pos_);
        return lf == std::string_view::npos ? text_.size() : lf;
    }
    void NextLine(std::size_t end) { pos_ = end < text_.size() ? end + 1 : text_.size(); }

    // Skips blanks, control bytes and line ends, takes the run of printable
    // bytes that follows, and skips the rest of that line.
    std::string Word() {
        while (pos_ < text_.size() && static_cast<std::uint8_t>(text_[pos_]) <= ' ') ++pos_;
        const std::size_t from = pos_;
        while (pos_ < text_.size() && static_cast<std::uint8_t>(text_[pos_]) > ' ') ++pos_;
        std::string word(text_.substr(from, pos_ - from));
        NextLine(LineEnd());
        return word;
    }

    [[noreturn]] void Fail(int line, const std::string& word) const {
        std::string shown = word.substr(0, 20);
        for (char& c : shown)
            if (static_cast<std::uint8_t>(c) >= 0x7F) c = '?';
        throw FatalIoError{kErrBadNumericFormat, std::string(name_) + " line " + std::to_string(line) + ": \"" + shown +
                                                     "\" is not a number"};
    }

    std::string_view text_;
    std::string_view name_;
    std::size_t pos_ = 0;
};

// The other hosts' drop files hold one value per line, each line on its
// own (no value is ever taken from the next line). Hosts pad numbers with
// blanks and some write them as "100.00"; a file may stop early, and the
// missing lines read as empty text and 0.
class LineFile {
public:
    LineFile(std::string_view text, std::string_view name) : name_(name) {
        text = text.substr(0, text.find(kEndOfFile));
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t lf = text.find('\n', pos);
            if (lf == std::string_view::npos) lf = text.size();
            lines_.push_back(text.substr(pos, lf - pos));
            pos = lf + 1;
        }
    }

    // Line n (from 1) without its line end and surrounding blanks.
    std::string Text(int n) const {
        if (n > static_cast<int>(lines_.size())) return {};
        std::string_view l = lines_[static_cast<std::size_t>(n - 1)];
        while (!l.empty() && IsBlank(l.back())) l.remove_suffix(1);
        while (!l.empty() && IsBlank(l.front())) l.remove_prefix(1);
        return std::string(l.substr(0, kMaxText));
    }

    // A whole number, any fraction dropped; an empty line is 0.
    std::int32_t Number(int n) const {
        const std::string t = Text(n);
        if (t.empty()) return 0;
        std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
        const std::size_t first = i;
        std::int64_t v = 0;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            v = v * 10 + (t[i] - '0');
            if (v > 0x7FFFFFFFLL) Fail(n, t);
        }
        if (i == first) Fail(n, t);
        if (i < t.size() && t[i] == '.') {
            ++i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        }
        if (i != t.size()) Fail(n, t);
        return static_cast<std::int32_t>(t[0] == '-' ? -v : v);
    }

    // "COM1:", "COM1" or a bare number; "COM0:" is a local logon.
    std::int32_t Port(int n) const {
        const std::string t = Text(n);
        if (t.size() >= 3 && (t[0] | 0x20) == 'c' && (t[1] | 0x20) == 'o' && (t[2] | 0x20) == 'm') {
            std::string digits = t.substr(3);
            if (!digits.empty() && digits.back() == ':') digits.pop_back();
            return digits.empty() ? 0 : NumberOf(n, digits);
        }
        return Number(n);
    }

    // Two lines joined by a blank (first and last names).
    std::string Name(int first, int last) const {
        std::string a = Text(first);
        const std::string b = Text(last);
        if (!a.empty() && !b.empty()) a += ' ';
        return (a + b).substr(0, kMaxText);
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

    std::int32_t NumberOf(int n, const std::string& digits) const {
        std::int64_t v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') Fail(n, Text(n));
            v = v * 10 + (c - '0');
            if (v > 0x7FFF) Fail(n, Text(n));
        }
        return static_cast<std::int32_t>(v);
    }

    [[noreturn]] void Fail(int line, const std::string& word) const {
        std::string shown = word.substr(0, 20);
        for (char& c : shown)
            if (static_cast<std::uint8_t>(c) >= 0x7F || static_cast<std::uint8_t>(c) < 0x20) c = '?';
        throw FatalIoError{kErrBadNumericFormat, std::string(name_) + " line " + std::to_string(line) + ": \"" + shown +
                                                     "\" is not a number"};
    }

    std::string_view name_;
    std::vector<std::string_view> lines_;
};

// Stand-ins where a drop file names no board or no sysop.
constexpr const char* kNoSystemName = "the BBS";
constexpr const char* kNoSysopName = "Sysop";

std::string OrElse(const std::string& v, const char* fallback) { return v.empty() ? fallback : v; }

// A host that names the caller's line in KORVASH_COM has a caller on it,
// whatever the drop file's local markers say: a host may write every
// standard-I/O door call as local in DOOR32.SYS (comm type 0, handle -1).
bool HostNamesTheLine(const Settings& settings) { return settings.com && !settings.com->empty(); }

void SetRemote(DropFileInfo& d, std::int32_t port) {
    d.comPort = Wrap16(port);
    d.remoteFlag = port != 0 ? 1 : 0;
}

// DOOR32.SYS, 11 lines:
//   1 comm type (0 local, 1 serial, 2 telnet)   2 comm or socket handle
//   3 baud rate                                  4 BBS software name and version
//   5 user record number                         6 user's real name
//   7 user's alias                               8 security level
//   9 minutes left                              10 emulation (0 ASCII, 1 ANSI,
//  11 node number                                  2 Avatar, 3 RIP, 4 Max Graphics)
// It names neither the board nor the sysop; the software's name stands in
// for the board.
DropFileInfo ParseDoor32(std::string_view text, std::string_view name) {
    const LineFile f(text, name);
    DropFileInfo d;
    d.commType = static_cast<int>(f.Number(1));
    const std::int32_t handle = f.Number(2);
    if (d.commType == 1 || d.commType == 2) d.commHandle = handle;
    d.baudText = f.Text(3);
    d.systemName = OrElse(f.Text(4), kNoSystemName);
    d.callerName = f.Text(7).empty() ? f.Text(6) : f.Text(7);
    d.securityLevel = Wrap16(f.Number(8));
    d.ansiFlag = f.Number(10) != 0 ? 1 : 0;
    d.bbsSysopName = kNoSysopName;
    SetRemote(d, d.commType != 0 ? 1 : 0);  // no port number: the line is handed over
    return d;
}

// DOOR.SYS, 52 lines; the ones read:
//   1 COM port ("COM0:" local, "COM1:" ...)   2 baud rate
//  10 user's full name                        15 security level
//  20 graphics ("GR" ANSI, "NG" plain, "7E")  35 sysop's name
//  36 user's alias (older 31-line files stop before it; the full name serves)
// The board's name is not in it.
DropFileInfo ParseDoorSys(std::string_view text, std::string_view name) {
    const LineFile f(text, name);
    DropFileInfo d;
    SetRemote(d, f.Port(1));
    d.baudText = f.Text(2);
    d.callerName = f.Text(36).empty() ? f.Text(10) : f.Text(36);
    d.securityLevel = Wrap16(f.Number(15));
    std::string graphics = f.Text(20);
    for (char& c : graphics)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    d.ansiFlag = graphics == "GR" ? 1 : 0;
    d.bbsSysopName = OrElse(f.Text(35), kNoSysopName);
    d.systemName = kNoSystemName;
    return d;
}

// DORINFO1.DEF (DORINFOn.DEF for node n), 13 lines:
//   1 BBS name                 2 sysop's first name     3 sysop's last name
//   4 COM port ("COM0" local)  5 "2400 BAUD,N,8,1"      6 networked flag
//   7 user's first name        8 user's last name       9 user's location
//  10 graphics (0 plain; 1, and the higher
//     values some hosts write, ANSI)                  11 security level
//  12 minutes left            13 FOSSIL flag
DropFileInfo ParseDorinfo(std::string_view text, std::string_view name) {
    const LineFile f(text, name);
    DropFileInfo d;
    d.systemName = OrElse(f.Text(1), kNoSystemName);
    d.bbsSysopName = OrElse(f.Name(2, 3), kNoSysopName);
    SetRemote(d, f.Port(4));
    d.baudText = f.Text(5);
    d.callerName = f.Name(7, 8);
    d.ansiFlag = f.Number(10) != 0 ? 1 : 0;
    d.securityLevel = Wrap16(f.Number(11));
    return d;
}

DropFileInfo ParseChainTxt(std::string_view text, std::string_view name) {
    DropFileReader r(text, name);
    DropFileInfo d;
    r.Integer(1);                             // user number
    d.callerName = r.Text();                  // 2 alias
    r.Text();                                 // 3 real name
    r.Text();                                 // 4 call sign
    r.Integer(5);                             // 5 age
    r.Character();                            // 6 sex
    r.Real(7);                                // 7 gold
    r.Text();                                 // 8 last logon
    r.Text();                                 // 9 columns
    r.Text();                                 // 10 lines
    d.securityLevel = Wrap16(r.Integer(11));  // 11
    r.Text();                                 // 12 co-sysop flag
    r.Integer(13);                            // 13 sysop flag
    d.ansiFlag = Wrap16(r.Integer(14));       // 14
    d.remoteFlag = Wrap16(r.Integer(15));     // 15
    r.Text();                                 // 16 seconds left
    r.Text();                                 // 17 files directory
    r.Text();                                 // 18 data directory
    r.Text();                                 // 19 log file
    d.baudText = r.Text();                    // 20 speed
    d.comPort = Wrap16(r.Integer(21));        // 21
    d.systemName = r.Text();                  // 22
    d.bbsSysopName = r.Text();                // 23
    return d;
}

// DORINFO1.DEF is node 1's; node n's is DORINFOn.DEF.
bool NamesDorinfo(std::string_view name) {
    return name.size() >= 11 && name.starts_with("DORINFO") && name.ends_with(".DEF");
}

constexpr DropFormat kDropFormats[] = {
    {DropFileFormat::ChainTxt, "CHAIN.TXT", nullptr, ParseChainTxt},
    {DropFileFormat::Door32Sys, "DOOR32.SYS", nullptr, ParseDoor32},
    {DropFileFormat::DoorSys, "DOOR.SYS", nullptr, ParseDoorSys},
    {DropFileFormat::DorinfoDef, "DORINFO1.DEF", NamesDorinfo, ParseDorinfo},
};

const DropFormat& RowOf(DropFileFormat format) {
    for (const DropFormat& row : kDropFormats)
        if (row.format == format) return row;
    throw std::logic_error("a drop-file format without its row");
}

// The one line when the game directory holds none of the drop files.
std::string NoDropFileReport() {
    std::string names;
    for (const DropFormat& row : kDropFormats) names += (names.empty() ? "" : ", ") + std::string(row.fileName);
    return "no drop file: none of " + names + " here";
}

}  // namespace

std::span<const DropFormat> DropFormats() { return kDropFormats; }

DropFileInfo ParseDropFile(std::string_view text) { return ParseDropFile(DropFileFormat::ChainTxt, text); }

DropFileInfo ParseDropFile(DropFileFormat format, std::string_view text) {
    const DropFormat& row = RowOf(format);
    DropFileInfo d = row.parse(text, row.fileName);
    d.format = format;
    // The names are shown to callers and the alias becomes a stored leader
    // name: a control byte in them could drive a caller's terminal.
    for (std::string* name : {&d.callerName, &d.systemName, &d.bbsSysopName}) std::erase_if(*name, IsControlByte);
    return d;
}

DropFileFormat DropFileFormatForName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const DropFormat& row : kDropFormats)
        if (row.namesIt != nullptr ? row.namesIt(name) : name == row.fileName) return row.format;
    return kDropFormats[0].format;
}

void ReadDropFile(Session& s) {
    // A multi-node host keeps each node's drop file in the node's own
    // directory and names it here; the game files stay in the current one.
    const std::string& named = s.settings.dropFile;
    std::vector<std::uint8_t> bytes;
    DropFileFormat format = DropFileFormat::ChainTxt;
    if (!named.empty()) {
        format = DropFileFormatForName(named);
        bytes = ReadWholeFile(named);
    } else {
        const DropFormat* found = nullptr;
        for (const DropFormat& row : kDropFormats) {
            if (FindGameFile(row.fileName)) {
                found = &row;
                break;
            }
        }
        if (found == nullptr) throw FatalIoError{ENOENT, NoDropFileReport()};
        format = found->format;
        bytes = ReadWholeFile(found->fileName);
    }
    s.drop = ParseDropFile(format, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    s.localMode = IsLocalCall(s.drop) && !HostNamesTheLine(s.settings);
    s.ansiEnabled = IsAnsiCall(s.drop);
    s.sysopName = s.drop.bbsSysopName;
}

}  // namespace kv
