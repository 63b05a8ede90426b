#include "door/runtime/drop_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/platform/files.h"
#include "door/runtime/errors.h"
#include "door/runtime/numbers.h"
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
    explicit DropFileReader(std::string_view text) : text_(text.substr(0, text.find(kEndOfFile))) {}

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

    [[noreturn]] static void Fail(int line, const std::string& word) {
        std::string shown = word.substr(0, 20);
        for (char& c : shown)
            if (static_cast<std::uint8_t>(c) >= 0x7F) c = '?';
        throw FatalIoError{kErrBadNumericFormat,
                           "CHAIN.TXT line " + std::to_string(line) + ": \"" + shown + "\" is not a number"};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

DropFileInfo ParseDropFile(std::string_view text) {
    DropFileReader r(text);
    DropFileInfo d;
    r.Integer(1);                                   // user number
    d.callerName = r.Text();                        // 2 alias
    r.Text();                                       // 3 real name
    r.Text();                                       // 4 call sign
    r.Integer(5);                                   // 5 age
    r.Character();                                  // 6 sex
    r.Real(7);                                      // 7 gold
    r.Text();                                       // 8 last logon
    r.Text();                                       // 9 columns
    r.Text();                                       // 10 lines
    d.securityLevel = Wrap16(r.Integer(11));        // 11
    r.Text();                                       // 12 co-sysop flag
    r.Integer(13);                                  // 13 sysop flag
    d.ansiFlag = Wrap16(r.Integer(14));             // 14
    d.remoteFlag = Wrap16(r.Integer(15));           // 15
    r.Text();                                       // 16 seconds left
    r.Text();                                       // 17 files directory
    r.Text();                                       // 18 data directory
    r.Text();                                       // 19 log file
    d.baudText = r.Text();                          // 20 speed
    d.comPort = Wrap16(r.Integer(21));              // 21
    d.systemName = r.Text();                        // 22
    d.bbsSysopName = r.Text();                      // 23
    return d;
}

bool IsLocalCall(const DropFileInfo& d) { return d.baudText == "KB" || d.comPort == 0 || d.remoteFlag == 0; }

bool IsAnsiCall(const DropFileInfo& d) { return d.ansiFlag == 1; }

void ReadDropFile(Session& s) {
    // A multi-node host keeps each node's drop file in the node's own
    // directory and names it here; the game files stay in the current one.
    const char* named = std::getenv("KORVASH_DROPFILE");
    const std::vector<std::uint8_t> bytes =
        named != nullptr && *named != '\0' ? ReadWholeFile(named) : ReadWholeFile("CHAIN.TXT");
    s.drop = ParseDropFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    s.localMode = IsLocalCall(s.drop);
    s.ansiEnabled = IsAnsiCall(s.drop);
}

}  // namespace kv
