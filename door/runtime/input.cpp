/*
 * Reads answers from two keyboards at once, the remote caller's and the sysop's local one;
 * s.localMode drops the remote side. The line readers are thin wrappers over one state machine,
 * ReadLine, which echoes keys as it takes them, while AwaitEnter has a loop of its own, echoes
 * nothing and reports just Enter or a used-up limit. The question helpers build on these and give
 * their result as a return value or as flags on the Screen. F10 on the local keyboard opens
 * SysopChat from inside either loop, and the read goes on when the chat ends.
 */
#include "door/runtime/input.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/screen.h"
#include "door/runtime/standard_prompts.h"

namespace kv {

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kBackquote = '`';
// Scan codes of extended keys: the local keyboard gives a 0 byte first and one of these as the
// next byte.
constexpr std::uint8_t kScanF9 = 0x43;
constexpr std::uint8_t kScanF10 = 0x44;

std::uint8_t Upper(std::uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 'a' + 'A') : b; }

void Echo(Screen& s, std::uint8_t b) { SendText(s, std::string(1, static_cast<char>(b))); }

// A key the sysop typed before the prompt appeared is not meant for it.
void DropLocalTypeAhead(Screen& s) {
    if (s.io.LocalKeyWaiting()) s.io.ReadLocalKey();
}

void RemoveLast(std::string& line) {
    // A local backquote is counted but never stored, so count can run ahead
    // of the line.
    if (!line.empty()) line.pop_back();
}

// The pieces of a standard prompt, the first and every other one in `even`.
void SendPieces(Screen& s, std::span<const std::string_view> pieces, Color even, Color odd) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SetColor(s, i % 2 == 0 ? even : odd);
        SendText(s, pieces[i]);
    }
}

// A Linux path (begun with "/") keeps its case in a reader that would raise
// it: such a path names a file as typed.
bool Raises(bool upper, bool path, const std::string& line) { return upper && !(path && line.starts_with('/')); }

// Returns on Enter from either side, or once count reaches limit, so a one-key prompt needs no
// Enter. count follows what was echoed and line what was kept: a, a local backquote, then b with
// limit 3 returns "ab".
std::string ReadLine(Screen& s, int limit, bool upper, bool path = false) {
    enum class Step { Cycle, Remote, Local };
    int count = 0;
    std::string line;
    DropLocalTypeAhead(s);

    Step step = Step::Cycle;
    // Set when the local step found nothing and, with no remote side to
    // block on, the next look at the keyboard would only spin.
    bool idle = false;
    for (;;) {
        switch (step) {
            case Step::Cycle:
                if (count >= limit) return line;
                if (idle) {
                    s.io.WaitLocalKey();
                    idle = false;
                }
                step = s.localMode ? Step::Local : Step::Remote;
                break;

            case Step::Remote: {
                // Looked at before each remote read, so a local key already waiting is not held up
                // behind the caller's next one.
                if (s.io.LocalKeyWaiting()) {
                    step = Step::Local;
                    break;
                }
                std::uint8_t b = s.io.ReadRemote();
                // Leaves step at Remote: the caller's backquote is neither stored, counted nor
                // echoed, and the local keyboard is looked at again before the next remote read.
                if (b == kBackquote) break;
                if (b == kEnter) return line;
                if (b == kBackspace) {
                    // At count 0 nothing is erased, which keeps a backspace from eating into the
                    // prompt.
                    if (count > 0) {
                        --count;
                        SendErase(s);
                        RemoveLast(line);
                    }
                    break;
                }
                // line is tested before b joins it, so the first character still goes through
                // Upper, which leaves "/" alone. In InputPath "/tmp/a" stays as typed and "c:\a"
                // becomes "C:\A".
                if (Raises(upper, path, line)) b = Upper(b);
                line.push_back(static_cast<char>(b));
                Echo(s, b);
                ++count;
                step = Step::Local;
                break;
            }

            case Step::Local: {
                if (!s.io.LocalKeyWaiting()) {
                    idle = s.localMode;
                    step = Step::Cycle;
                    break;
                }
                std::uint8_t b = s.io.ReadLocalKey();
                // A 0 with another byte waiting is an extended key. Both bytes are consumed here,
                // so neither line nor count changes, whichever key it was.
                if (b == 0 && s.io.LocalKeyWaiting()) {
                    if (s.io.ReadLocalKey() == kScanF10) SysopChat(s);
                    step = s.localMode ? Step::Local : Step::Remote;
                    break;
                }
                if (b == kEnter) return line;
                if (b == kBackspace) {
                    if (count > 0) {
                        --count;
                        SendErase(s);
                        RemoveLast(line);
                        step = s.localMode ? Step::Local : Step::Remote;
                    }
                    break;
                }
                ++count;
                if (Raises(upper, path, line)) b = Upper(b);
                if (b != kBackquote) line.push_back(static_cast<char>(b));
                Echo(s, b);
                step = Step::Cycle;
                break;
            }
        }
    }
}

}  // namespace

std::string InputLine(Screen& s, int limit) { return ReadLine(s, limit, false); }

std::string InputKeys(Screen& s, int limit) { return ReadLine(s, limit, true); }

std::string InputPath(Screen& s, int limit) { return ReadLine(s, limit, true, true); }

// Counts keys other than Enter without keeping them; a backspace takes one off the count, but not
// below zero.
std::string AwaitEnter(Screen& s, int limit) {
    int count = 0;
    DropLocalTypeAhead(s);

    bool idle = false;
    while (count < limit) {
        if (idle) {
            s.io.WaitLocalKey();
            idle = false;
        }
        for (;;) {
            if (!s.localMode) {
                const std::uint8_t b = Upper(s.io.ReadRemote());
                if (b == kEnter) return "\r";
                if (b == kBackspace) {
                    if (count > 0) --count;
                } else {
                    ++count;
                }
            }
            if (!s.io.LocalKeyWaiting()) {
                // Needed in local mode alone: with a caller on, the next pass starts with
                // ReadRemote instead.
                idle = s.localMode;
                break;
            }
            const std::uint8_t b = Upper(s.io.ReadLocalKey());
            if (b == 0 && s.io.LocalKeyWaiting()) {
                // Upper-casing makes Ctrl+F7 (0, 64h) open the chat as F10 does.
                if (Upper(s.io.ReadLocalKey()) == 'D') SysopChat(s);
                continue;
            }
            if (b == kEnter) return "\r";
            if (b == kBackspace) {
                if (count > 0) --count;
                continue;
            }
            ++count;
            break;
        }
    }
    return "";
}

// One key decides: y or Y is yes, another character or Enter alone is no. The echoed key is then
// erased and the whole word written in its place.
char AskYesNo(Screen& s, std::string_view prompt) {
    SendText(s, prompt);
    SendPieces(s, prompt::kYesNo, palette::kBracket, palette::kBrightCyan);
    SetColor(s, palette::kAnswer);

    const std::string answer = InputLine(s, 1);
    SendErase(s);
    if (!answer.empty() && Upper(static_cast<std::uint8_t>(answer[0])) == 'Y') {
        SendLine(s, "Yes");
        return 'Y';
    }
    SendLine(s, "No");
    return 'N';
}

void PressEnter(Screen& s) {
    SetColor(s, palette::kBrightBlue);
    SendText(s, prompt::kPressEnter[0]);
    SetColor(s, palette::kEnterKey);
    SendText(s, prompt::kPressEnter[1]);
    // Blinking is an attribute that a later bold colour does not switch off, so without this reset
    // the rest of the prompt would blink too.
    SetColor(s, palette::kReset);
    SetColor(s, palette::kBrightBlue);
    SendText(s, prompt::kPressEnter[2]);
    // AwaitEnter gives "" after one other key, so the wait starts over until Enter comes from
    // either side.
    while (AwaitEnter(s, 1) != "\r") {
    }
    SendErase(s, 27);
}

// Asks again until A, C or R is typed; InputKeys raises the case, so small letters match too. A
// and R are handed on as flags, C sets neither, and no flag is cleared here.
void AskAbortContinueRestart(Screen& s) {
    SendPieces(s, prompt::kAbortContinueRestart, palette::kBrightYellow, palette::kBrightRed);
    SetColor(s, palette::kAnswer);

    for (;;) {
        const std::string answer = InputKeys(s, 1);
        if (answer == "A") {
            s.abortRequested = true;
            break;
        }
        if (answer == "R") {
            s.restartRequested = true;
            break;
        }
        if (answer == "C") break;
    }
    SendErase(s, 42);
}

namespace {

// Serves both sides of the chat, so each sees what the other types.
void ChatKey(Screen& s, std::uint8_t b) {
    if (b == kEnter) {
        SendLine(s, " ");
        Echo(s, kEnter);
    } else if (b == kBackspace) {
        SendErase(s);
    } else {
        Echo(s, b);
    }
}

void ChatRule(Screen& s) {
    SetColor(s, palette::kRule);
    SendLine(s, "------------------");
}

}  // namespace

// Runs until F9 on the local keyboard; the caller has no key that ends it. Keys are shown but not
// stored, so the line being typed when the chat opened is intact when its reader goes on.
void SysopChat(Screen& s) {
    NewLine(s);
    NewLine(s);
    ChatRule(s);
    SetColor(s, palette::kBrightCyan);
    SendText(s, "Entering Chat Mode With ");
    SetColor(s, palette::kBrightRed);
    SendLine(s, s.sysopName);
    ChatRule(s);
    NewLine(s);
    NewLine(s);

    DropLocalTypeAhead(s);
    for (;;) {
        if (!s.localMode) {
            // Shows at most one of the caller's keys before the local keyboard gets its turn, so a
            // caller who types without pause does not shut the sysop out.
            while (!s.io.LocalKeyWaiting()) {
                const std::uint8_t b = s.io.ReadRemote();
                if (b == kBackquote) continue;
                ChatKey(s, b);
                break;
            }
        }
        if (!s.io.LocalKeyWaiting()) {
            if (s.localMode) s.io.WaitLocalKey();
            continue;
        }
        std::uint8_t b = s.io.ReadLocalKey();
        if (b == 0 && s.io.LocalKeyWaiting()) {
            b = s.io.ReadLocalKey();
            if (b == kScanF9) break;
        }
        ChatKey(s, b);
    }

    NewLine(s);
    NewLine(s);
    ChatRule(s);
    SetColor(s, palette::kBrightYellow);
    SendLine(s, "Leaving Chat Mode - Go Kick Some Butt!");
    ChatRule(s);
    NewLine(s);
    NewLine(s);
}

// The question goes out through the plain SendText, so control bytes in it are sent unchanged.
void SendAmountPrompt(Screen& s, std::string_view question, std::int32_t value) {
    SendText(s, question);
    SendText(s, palette::kBracket, "[");
    SendNumber(s, palette::kFigure, value);
    SendText(s, palette::kBracket, "] ");
}

void SendAmountPrompt(Screen& s, Color color, std::string_view question, std::int32_t value) {
    SetColor(s, color);
    SendAmountPrompt(s, question, value);
}

// AwaitEnter's "" for a used-up limit also passes this test, so its result has to be compared with
// "\r", as PressEnter does.
bool IsEmptyAnswer(std::string_view answer) { return answer.empty() || answer == "\r"; }

}  // namespace kv
