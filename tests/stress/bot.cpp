/*
 * Plays a session of the door as a scripted caller by standing in for its input and output
 * channels. WriteRemote gathers the door's output into a plain-text screen. When ReadRemote runs
 * out of queued keys, NoteEvents first turns that screen into log lines, then Decide picks the
 * next answer from the prompt the screen ends with, and the screen starts afresh. The two steps
 * share the pending fields: Decide records what it typed, and NoteEvents logs it once the next
 * screen confirms it, so their order matters. An unmatched prompt, a passed deadline or too many
 * keys ends the session with an exception.
 */
#include "tests/stress/bot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <span>
#include <sstream>

#include "door/base/errors.h"
#include "door/combat/covert.h"
#include "door/combat/prompts.h"
#include "door/data/game_locks.h"
#include "door/economy/menu_texts.h"
#include "door/formats/game_files.h"
#include "door/formats/gang_record.h"
#include "door/mail/mail_texts.h"
#include "door/play/bank_vendor_texts.h"
#include "door/play/scoreboard_texts.h"
#include "door/play/shared_files.h"
#include "door/program/startup_texts.h"
#include "door/runtime/standard_prompts.h"
#include "door/session/enrol_texts.h"
#include "door/session/turn_texts.h"
#include "door/sysop/sysop_texts.h"

namespace kvstress {
namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a tail longer
// than the text.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Text(std::string_view text) { return std::string(text); }

// Drops spaces only, so a newline at the end stays. Screens and prompt constants both pass through
// here before they are compared, which makes a prompt's trailing space irrelevant.
std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string LastLine(const std::string& s) {
    const std::size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The number between `open` and `close` on the line, as typed there.
std::string Between(const std::string& line, char open, char close) {
    // The search for the opening mark runs from the right, so the last bracket on the line counts.
    // Padding inside the brackets is kept: "[  7]" gives "  7", and callers use that length of 3
    // as the width of the field to type into. A missing mark gives an empty string.
    const std::size_t a = line.rfind(open);
    if (a == std::string::npos) return "";
    const std::size_t b = line.find(close, a + 1);
    if (b == std::string::npos) return "";
    return line.substr(a + 1, b - a - 1);
}

// A field of `limit` keys ends by itself when it is full; Enter would
// then go to the next reader.
std::string Field(const std::string& text, std::size_t limit) { return text.size() < limit ? text + "\r" : text; }

// A gang number past every gang the file holds now, typed into a field of
// three keys, or 0 once the game has too many gangs for that. Other nodes
// may enrol a few gangs before the door counts them, hence the margin.
std::string NoGangNumber() {
    constexpr long kMargin = 20;
    struct stat st {};
    // Record 0 is not counted as a gang, so 11 records mean a highest gang of 10 and an answer of
    // 30. Up to 980 records the result fits three digits (979 + 20 = 999); from 981 on it is 0. A
    // file that can't be read counts as empty and gives 20.
    const long slots =
        ::stat(Text(kv::kGangFileName).c_str(), &st) == 0 ? static_cast<long>(st.st_size / kv::kGangRecordSize) : 0;
    const long past = (slots > 0 ? slots - 1 : 0) + kMargin;
    return past <= 999 ? std::to_string(past) : "0";
}

// A text as it stands at the end of a screen, where the bot matches it.
std::string Words(std::string_view text) { return TrimRight(Text(text)); }

// A standard prompt as it stands at the end of a screen.
std::string Prompt(std::span<const std::string_view> pieces) { return TrimRight(kv::prompt::Joined(pieces)); }

// The gang number the player editor shows, or -1 when it shows none.
long EditedGang(const std::string& screen) {
    // The last match is the one wanted, since the screen may hold several drawings of the editor.
    // strtol skips blanks before the number and stops at the first character that is no digit.
    const std::size_t at = screen.rfind(kv::sysop::kCurrentGang);
    if (at == std::string::npos) return -1;
    return std::strtol(screen.c_str() + at + kv::sysop::kCurrentGang.size(), nullptr, 10);
}

// The end of a shop menu's prompt, as the menu draws it.
std::string MenuEnd(const kv::shop::MenuPrompt& m) {
    return "[" + Text(m.name) + "](" + Text(m.numbers) + "," + Text(m.letters) + Words(m.close);
}

// A count of men or weapons for an attack, in the words of one.
bool AsksForces(const std::string& line) {
    // The bracket that opens the suggested count must follow the question directly, so the same
    // words elsewhere on a screen don't match.
    return std::any_of(std::begin(kv::battle::kForceQuestions), std::end(kv::battle::kForceQuestions),
                       [&](std::string_view q) { return line.find(Text(q) + "[") != std::string::npos; });
}

// An amount the bot takes the door's suggestion for: the bank's, the food
// vendor's and the upkeep's.
bool AsksAll(const std::string& line) {
    for (const std::string_view q :
         {kv::vendor::kBuyFoodQuestion, kv::vendor::kSellFoodQuestion, kv::vendor::kWithdrawQuestion,
          kv::vendor::kDepositQuestion, kv::turn::kGiveFoodQuestion, kv::turn::kPayQuestion})
        if (line.find(Text(q) + "[") != std::string::npos) return true;
    return false;
}

// Newlines and field separators become slashes, so the result fits into one field of one log line.
std::string Tail(const std::string& s, std::size_t n) {
    std::string t = s.size() > n ? s.substr(s.size() - n) : s;
    for (char& c : t)
        if (c == '\n' || c == '|') c = '/';
    return t;
}

}  // namespace

double NowSeconds() {
    timespec ts{};
    // The monotonic clock doesn't jump when the system time is set, which both the deadline and
    // the answer times rely on.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void AppendLog(const std::string& path, const std::string& line) {
    // O_APPEND places each write at the current end of the file, so several processes can share
    // one log without overwriting each other's lines.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const std::string whole = line + "\n";
    (void)!::write(fd, whole.data(), whole.size());
    ::close(fd);
}

// Splits each line at '|' and skips blank lines. An empty field in the middle is kept, but one
// after a final '|' is not, so "A||B" gives three fields and "A|" gives one. A file that can't be
// opened gives an empty list.
std::vector<std::vector<std::string>> ReadLog(const std::string& path) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '|')) fields.push_back(f);
        if (!fields.empty()) out.push_back(fields);
    }
    return out;
}

std::string CovertMenuChoice(std::span<const kv::covert::Operation> ops,
                             const std::function<std::uint32_t(std::uint32_t)>& roll) {
    constexpr std::uint32_t kOnRival = 6;
    constexpr std::uint32_t kHiring = 3;
    constexpr std::uint32_t kNone = 1;
    const auto weight = [](const kv::covert::Operation& op) { return op.outcome ? kOnRival : kHiring; };
    std::uint32_t total = kNone;
    for (const kv::covert::Operation& op : ops) total += weight(op);
    // The draw is walked down the table, each row taking off its weight. With one hiring row
    // followed by one rival row the total is 3 + 6 + 1 = 10: draws 0 to 2 hire, 3 to 8 pick the
    // rival's row, and 9 is left over for Enter.
    std::uint32_t r = roll(total);
    for (const kv::covert::Operation& op : ops) {
        if (r < weight(op)) return std::string(1, op.key);
        r -= weight(op);
    }
    return "\r";
}

// The generator is seeded from plan_, not from the parameter, which has been moved from by then;
// this needs plan_ declared before rng_. Adding 1 gives seed 0 a usable state, as a xorshift
// generator that starts at zero stays at zero.
Bot::Bot(BotPlan plan) : plan_(std::move(plan)), rng_(plan_.seed * 0x9E3779B97F4A7C15ULL + 1) {
    gangName_ = plan_.gangName;
}

// Steps a xorshift generator and returns 0 to n-1, or 0 when n is 0. The draws depend on the order
// of calls, so an added or removed Roll changes all later choices for the same seed.
std::uint32_t Bot::Roll(std::uint32_t n) {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return n == 0 ? 0 : static_cast<std::uint32_t>(rng_ % n);
}

void Bot::WriteRemote(std::uint8_t b) {
    if (inEscape_) {
        // A sequence such as ESC [ 1 ; 3 1 m ends at its first byte from 0x40 to 0x7E, here the m.
        // The bracket lies in that range too but only introduces the sequence, so it is passed
        // over.
        if (b >= 0x40 && b <= 0x7E && b != '[') inEscape_ = false;
        return;
    }
    if (b == 0x1B) {
        inEscape_ = true;
        return;
    }
    if (b == '\b') {
        // A backspace takes back one character of the current line and stops at the line's start,
        // as a cursor would.
        if (!screen_.empty() && screen_.back() != '\n') screen_.pop_back();
        return;
    }
    // Carriage returns, and the cursor steps of the editors' "[ ]" prompts.
    if (b == '\r' || b == 0x1D) return;
    screen_.push_back(static_cast<char>(b));
}

std::uint8_t Bot::ReadRemote() {
    // keyGivenAt_ is 0 until the first key has been handed over, so the door's start-up time isn't
    // measured.
    if (keyGivenAt_ > 0) longestAnswer_ = std::max(longestAnswer_, NowSeconds() - keyGivenAt_);
    if (queuePos_ >= queue_.size()) {
        // What the door showed is noted before hanging up on it.
        NoteEvents();
        // The deadline is tested between answers only; an answer already begun is typed to its
        // end.
        if (NowSeconds() > plan_.deadline) throw kv::FatalIoError{kv::kErrHangup, "caller's time is up"};
        // Decide either returns at least one key or throws, so the read from queue_ below stays in
        // range. The screen is cleared only after the decision, and what the door writes while the
        // rest of the answer is typed belongs to the next screen.
        queue_ = Decide();
        queuePos_ = 0;
        lastScreen_ = Tail(screen_, 300) + " <- " + Tail(queue_, 20);
        screen_.clear();
    }
    if (++keys_ > plan_.keyLimit)
        throw kv::FatalIoError{kv::kErrHangup, "caller typed too much, last at: " + lastScreen_};
    keyGivenAt_ = NowSeconds();
    return static_cast<std::uint8_t>(queue_[queuePos_++]);
}

// LocalKeyWaiting reports no key, so a door that reads the local keyboard all the same ends the
// session here instead of waiting forever.
std::uint8_t Bot::ReadLocalKey() { throw kv::FatalIoError{kv::kErrReadPastEnd, "no local keyboard"}; }
void Bot::WaitLocalKey() { throw kv::FatalIoError{kv::kErrReadPastEnd, "no local keyboard"}; }

kv::TimeOfDay Bot::Now() {
    // One day for the whole run, so turns do not reset halfway; the time of
    // day is real so that the sessions do not share one random sequence.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    return {2026, 12, 22, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 10000)};
}

// Logs the covert changes gathered since the last save and zeroes them, so a second call adds
// nothing. It is to be called only where the screen proves that the door has stored the gang;
// otherwise the log would claim changes the file lacks.
void Bot::FlushCovert() {
    if (unsavedUsed_ > 0) Log("SPYUSE|" + gangName_ + "|" + std::to_string(unsavedUsed_));
    if (unsavedHired_ > 0) Log("SPYHIRE|" + gangName_ + "|" + std::to_string(unsavedHired_));
    unsavedUsed_ = 0;
    unsavedHired_ = 0;
}

void Bot::Finish(int code) {
    // Otherwise the session ended at a read, which noted what it showed.
    if (code != 0) return;
    NoteEvents();
    // Leaving the menu stores the gang once more.
    if (screen_.find(kv::kLockBusyMessage) == std::string::npos) FlushCovert();
}

// Reads the screen that followed the last answer, so it must run before Decide overwrites the
// pending fields.
void Bot::NoteEvents() {
    auto has = [&](std::string_view text) { return screen_.find(text) != std::string::npos; };
    const bool busy = has(kv::kLockBusyMessage);
    if (plan_.sysopEditor) {
        // This branch must come before the next one: the gang's new value may itself be 100 or
        // more and would pass for a configuration step. Resetting pendingAmount_ to -1 keeps the
        // second branch out.
        if (gangEdited_ && !playerDone_ && pendingAmount_ >= 0) {
            // The closing message shows only when the change was written.
            if (has(kv::sysop::kValueChanged))
                Log("EDITGANG|" + std::to_string(plan_.editSlot) + "|" + std::string(1, plan_.editKey) + "|" +
                    std::to_string(plan_.editValue));
            pendingAmount_ = -1;
        }
        // Configuration answers are marked as 100 plus the step: 100 for the bank name, 101 for
        // the weapons flag, 102 for the protection turns. The step advances even when no change
        // was confirmed, so that a refused value isn't typed again and again.
        if (pendingAmount_ >= 100) {
            const int step = static_cast<int>(pendingAmount_ - 100);
            if (has(kv::sysop::kValueChanged)) {
                if (step == 0) Log("EDITCONFIG|bankName|" + plan_.bankName);
                if (step == 1)
                    Log("EDITCONFIG|specialWeaponsAllowed|" + std::to_string(plan_.weaponsAnswer == 1 ? 1 : 0));
                if (step == 2) Log("EDITCONFIG|protectionTurns|" + std::to_string(plan_.protectionTurns));
            }
            pendingAmount_ = -1;
            ++configStep_;
        }
        return;
    }
    // The count typed at the hiring prompt stands unless the door answers with one of its two
    // refusals. A typed 0 adds nothing.
    if (pendingHire_ >= 0) {
        if (!has(kv::covert::kTooManySpies) && !has(kv::covert::kNoSpiesBelowNone)) unsavedHired_ += pendingHire_;
        pendingHire_ = -1;
    }
    // The sending text and the return text must stand directly together. Rows without a sending
    // text are skipped, since for them the return text alone would match.
    for (const kv::covert::Operation& op : kv::covert::Operations())
        if (!op.sending.empty() && has(Text(op.sending) + Text(kv::covert::kSpyReturned))) ++unsavedUsed_;
    if (has(kv::covert::kBribeAccepted)) ++unsavedUsed_;
    if ((has(kv::covert::kSpyCaught) || has(kv::covert::kBribeRefused)) && !busy) Log("REPORT|" + gangName_);
    // The turn's save comes right before this question.
    if (has(Words(kv::turn::kContinueQuestion)) && !busy) FlushCovert();
    // The name typed last is the one the door accepted. The test for an empty name keeps a gang
    // that is already known from being logged as new.
    if (has(kv::enrol::kWelcome) && gangName_.empty()) {
        gangName_ = proposedName_;
        Log("ENROL|" + gangName_ + "|" + plan_.alias);
    }
    std::stringstream lines(screen_);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string readLabel(kv::mailbox::kSubjectLabel);
        if (line.rfind(readLabel, 0) == 0) Log("READ|" + TrimRight(line.substr(readLabel.size())));
        const std::string mark(kv::mailbox::kLineMark);
        const std::string spied = mark + Text(kv::covert::kSpiedBy);
        const std::string bribed = Text(kv::covert::kBribedBy);
        const std::string body = TrimRight(line);
        // The attacker's name follows the spy text, but stands between the line mark and the bribe
        // text, hence the two ways of cutting it out. Names are collected over several screens
        // until the door deletes the mail.
        if (body.rfind(spied, 0) == 0) reportsShown_.push_back(body.substr(spied.size()));
        if (body.rfind(mark, 0) == 0 && EndsWith(body, bribed))
            reportsShown_.push_back(body.substr(mark.size(), body.size() - mark.size() - bribed.size()));
        for (const auto& [suffix, kind] : {std::pair<std::string, std::string>{Text(kv::shop::kSpiesAccepted), "SPY"},
                                           {Text(kv::shop::kMoneyReceived), "MONEY"}}) {
            // The confirmation names the receiver in front of the suffix but not the amount, which
            // comes from what Decide typed. Clearing it lets one typed amount be logged once.
            if (EndsWith(line, suffix) && pendingAmount_ >= 0) {
                Log(kind + "|" + gangName_ + "|" + line.substr(0, line.size() - suffix.size()) + "|" +
                    std::to_string(pendingAmount_));
                pendingAmount_ = -1;
            }
            // Both gangs were stored, ours with every change of the turn so far.
            if (EndsWith(line, suffix)) FlushCovert();
        }
    }
    if (has(kv::mailbox::kDeleting)) {
        // Only a deletion the door completed counts as read. The names are dropped in either case,
        // so they can't be credited to a later message.
        if (has(Text(kv::mailbox::kDeleting) + Text(kv::mailbox::kDeleted)))
            for (const auto& attacker : reportsShown_) Log("REPORTREAD|" + attacker);
        reportsShown_.clear();
    }
    if (has(kv::shop::kDisbanded)) Log("DISBAND|" + gangName_);
}

// Answers a yes/no prompt by the question on its line. An empty result means the question isn't
// known, and Decide then ends the call.
std::string Bot::YesNo(const std::string& question) {
    auto has = [&](std::string_view text) { return question.find(Words(text)) != std::string::npos; };
    if (has(kv::enrol::kGutsQuestion)) return "Y";
    if (has(kv::enrol::kNameConfirm)) return "Y";
    if (has(kv::mailbox::kReadQuestion)) return "Y";
    if (has(kv::mailbox::kSendQuestion)) {
        if (Roll(3) == 0 || plan_.mailTo.empty()) return "N";
        composing_ = true;
        mailLines_ = 0;
        // Process number, letter count and seed make the subject distinct, so that a posted letter
        // can be matched with its reading. The second letter of process 4711 with seed 1234567 is
        // "S-4711-2-34567".
        pendingSubject_ = "S-" + std::to_string(getpid()) + "-" + std::to_string(++mailCount_) + "-" +
                          std::to_string(plan_.seed % 100000);
        pendingTo_ = plan_.mailTo[Roll(static_cast<std::uint32_t>(plan_.mailTo.size()))];
        return "Y";
    }
    if (has(kv::turn::kContinueQuestion)) {
        // The question ends a turn, so the once-a-turn flags are reset here. With turns at 3 the
        // answers are Y, Y and N.
        ++turnsPlayed_;
        specialDone_ = false;
        transferDone_ = false;
        covertDone_ = false;
        return turnsPlayed_ < plan_.turns ? "Y" : "N";
    }
    if (has(kv::turn::kBankCashQuestion)) return Roll(2) ? "Y" : "N";
    if (has(kv::battle::kConventionalConfirm) || has(kv::battle::kMobilize)) return "Y";
    if (has(kv::shop::kDisbandQuestion)) return "Y";
    if (has(kv::shop::kLotteryQuestion)) return "Y";
    if (has(kv::turn::kSureQuestion)) return "Y";
    if (has(kv::turn::kMoreFoodQuestion)) return "N";
    // A game server's scoreboard, after the gangs.
    if (has(kv::scoreboard::kLeagueQuestion)) return Roll(2) ? "Y" : "N";
    if (has(kv::startup::kTitleQuestion)) return "N";
    return "";
}

std::string Bot::DecideEditor() {
    const std::string t = TrimRight(screen_);
    const std::string brackets = Text(kv::sysop::kAnswerBrackets);
    if (EndsWith(t, Prompt(kv::prompt::kPressEnter))) return "\r";
    // The player editor comes first, then the configuration menu until its three settings are
    // done, then the way out.
    if (EndsWith(t, Text(kv::sysop::kSysopCommand) + brackets)) return !playerDone_ ? "2" : configStep_ < 3 ? "1" : "Q";
    const long shown = EditedGang(t);
    if (EndsWith(t, brackets) && LastLine(t).find(kv::sysop::kMenuSelection) != std::string::npos && shown >= 0) {
        // The limit on moves ends the search when the wanted slot never comes up; the editor is
        // then left without a change and the configuration still follows.
        if (gangEdited_ || editMoves_ > 400) {
            playerDone_ = true;
            return "Q";
        }
        if (shown == plan_.editSlot) return std::string(1, plan_.editKey);
        ++editMoves_;
        return "+";
    }
    if (EndsWith(t, Words(kv::sysop::kNewValue))) {
        // Both editors ask for a new value in the same words, so playerDone_ tells which of them
        // is asking.
        if (!playerDone_) {
            gangEdited_ = true;
            pendingAmount_ = plan_.editValue;
            return Field(std::to_string(plan_.editValue), 20);
        }
        pendingAmount_ = 100 + configStep_;
        return configStep_ == 0 ? Field(plan_.bankName, 40) : Field(std::to_string(plan_.protectionTurns), 2);
    }
    if (EndsWith(t, Words(kv::sysop::kNewAllowed))) {
        pendingAmount_ = 100 + configStep_;
        return std::to_string(plan_.weaponsAnswer);
    }
    if (EndsWith(t, Text(kv::sysop::kConfigMenuMark))) {
        // Menu keys for steps 0, 1 and 2. The field takes two keys, so each single key is followed
        // by Enter.
        static const char* const keys[] = {"4", "8", "9"};
        return Field(configStep_ < 3 ? keys[configStep_] : "Q", 2);
    }
    return "";
}

// Returns an empty string when the screen shows no covert prompt, which lets Decide go on to its
// other cases.
std::string Bot::DecideCovert(const std::string& t, const std::string& last) {
    if (EndsWith(t, "{" + kv::covert::MenuKeys() + "}"))
        return CovertMenuChoice(kv::covert::Operations(), [this](std::uint32_t n) { return Roll(n); });
    for (const kv::covert::Operation& op : kv::covert::Operations()) {
        if (!op.outcome && last.find(Text(op.question) + "[") != std::string::npos) {
            const std::string most = Between(last, '[', ']');
            const long held = std::strtol(most.c_str(), nullptr, 10);
            // The bracket holds the most that can be hired. [7] gives 1 to 7, [500] gives 1 to 20,
            // and [0] gives 0. The choice is kept for NoteEvents to count.
            pendingHire_ = held > 0 ? 1 + Roll(static_cast<std::uint32_t>(held < 20 ? held : 20)) : 0;
            return Field(std::to_string(pendingHire_), most.size());
        }
        if (op.outcome && EndsWith(t, TrimRight(Text(op.question)))) {
            // Gangs that are never removed, and now and then no gang at all.
            const std::uint32_t r = Roll(20);
            // Of 20 draws one gives 0, one gives a number past the last gang, and 18 give a gang
            // from 1 to spyTargets.
            return Field(r == 0   ? "0"
                         : r == 1 ? NoGangNumber()
                                  : std::to_string(1 + Roll(static_cast<std::uint32_t>(plan_.spyTargets))),
                         3);
        }
    }
    if (last.find(Text(kv::covert::kBribeQuestion) + "[") != std::string::npos) {
        const std::string cashText = Between(last, '[', ']');
        const long cash = std::strtol(cashText.c_str(), nullptr, 10);
        // Enter alone is given half the time, and whenever there is no cash. Otherwise the bribe
        // runs from 0 up to the cash or 30000, whichever is less; the added 1 makes the upper end
        // reachable.
        return Roll(2) == 0 || cash <= 0
                   ? "\r"
                   : Field(std::to_string(Roll(static_cast<std::uint32_t>(cash < 30000 ? cash : 30000) + 1)),
                           cashText.size());
    }
    return "";
}

// Tests the end of the screen against the known prompts, and the first match wins. The order of
// the cases is part of the logic, as several of them look at the same prompt.
std::string Bot::Decide() {
    if (plan_.sysopEditor) {
        std::string answer = DecideEditor();
        if (!answer.empty()) return answer;
        Unknown();
    }
    const std::string t = TrimRight(screen_);
    const std::string last = LastLine(t);
    auto lastHas = [&](std::string_view text) { return last.find(text) != std::string::npos; };

    std::string answer;
    if (EndsWith(t, Prompt(kv::prompt::kPressEnter))) {
        // Two lines have been answered by then, the text and the empty one that closes the letter,
        // so this pause follows a finished letter.
        if (composing_ && mailLines_ >= 2) {
            Log("POST|" + pendingSubject_ + "|" + pendingTo_);
            composing_ = false;
        }
        answer = "\r";
    } else if (EndsWith(t, Prompt(kv::prompt::kYesNo))) {
        answer = YesNo(last);
    } else if (EndsWith(t, Words(kv::turn::kMainMenuMark))) {
        // The first visit to the main menu starts play. Later visits choose 4 half the time, at
        // most once a session, and otherwise 0.
        if (!played_) {
            played_ = true;
            answer = "1";
        } else if (!mailDone_ && Roll(2) == 0) {
            mailDone_ = true;
            answer = "4";
        } else {
            answer = "0";
        }
    } else if (last == kv::enrol::kNamePrompt && t.find(kv::enrol::kNameQuestion) != std::string::npos) {
        // An alias of "Caller 7" proposes "Crew 7"; when the door asks again an x is added, giving
        // "Crew 7x". An alias without a space is used whole, because npos + 1 is 0.
        if (nameTries_++ > 0) proposedName_ += "x";
        else proposedName_ = "Crew " + plan_.alias.substr(plan_.alias.find(' ') + 1);
        answer = Field(proposedName_, 29);
    } else if (EndsWith(t, MenuEnd(kv::shop::kPurchasePrompt)) && plan_.covert && !covertDone_ && !specialDone_ &&
               Roll(2) == 0) {
        // This case must stand before the plain purchase prompt below. When the draw fails, that
        // case sets specialDone_, so there is one chance of covert work a turn.
        covertDone_ = true;
        answer = "C";
    } else if (std::string covert = DecideCovert(t, last); !covert.empty()) {
        answer = covert;
    } else if (EndsWith(t, MenuEnd(kv::shop::kPurchasePrompt))) {
        // The first visit in a turn opens the special menu and the next one leaves, which keeps
        // the bot from circling between the menus.
        answer = specialDone_ ? "Q" : "*";
        if (!specialDone_) transferMenuVisits_ = 0;
        specialDone_ = true;
    } else if (EndsWith(t, MenuEnd(kv::shop::kSpecialPrompt))) {
        if (transferDone_) {
            answer = "Q";
        } else {
            transferDone_ = true;
            // Unless the disbanding draw comes first, 7 of 10 draws choose 7, one chooses 2 and
            // two leave.
            const std::uint32_t r = Roll(10);
            if (plan_.mayDisband && Roll(5) == 0) answer = "1";
            else if (r < 7) answer = "7";
            else if (r < 8) answer = "2";
            else answer = "Q";
        }
    } else if (EndsWith(t, MenuEnd(kv::shop::kTransferPrompt))) {
        // One transfer is tried for each time the special menu is opened; coming back to this menu
        // leaves it.
        if (transferMenuVisits_++ > 0) {
            answer = "Q";
        } else {
            pendingSpies_ = plan_.keepsSpies && Roll(4) != 0;
            answer = pendingSpies_ ? "4" : "2";
        }
    } else if (EndsWith(t, Words(kv::shop::kTransferGangQuestion))) {
        // The range reaches three past spyTargets, so 5 gives 1 to 8, and some transfers go to
        // gangs the covert operations don't pick.
        const std::uint32_t span = static_cast<std::uint32_t>(plan_.spyTargets) + 3;
        answer = Field(std::to_string(1 + Roll(span)), 3);
    } else if (lastHas(Text(kv::shop::kTransferSpies) + "{") || lastHas(Text(kv::shop::kTransferMoney) + "[")) {
        const bool spies = lastHas(kv::shop::kTransferSpies);
        // The spies' limit stands in braces, the money's in square brackets. Spies are drawn from
        // 1 to at most 40 and money from 0 to a quarter of what is held, so 1000 gives 0 to 250.
        const std::string heldText = Between(last, spies ? '{' : '[', spies ? '}' : ']');
        const long held = std::strtol(heldText.c_str(), nullptr, 10);
        long amount = 0;
        if (held > 0)
            amount = spies ? 1 + Roll(static_cast<std::uint32_t>(held < 40 ? held : 40))
                           : Roll(static_cast<std::uint32_t>(held / 4 + 1));
        pendingAmount_ = amount;
        answer = Field(std::to_string(amount), heldText.size());
    } else if (lastHas(Text(kv::shop::kTransferGrunts) + "{") || lastHas(Text(kv::shop::kTransferHenchmen) + "{") ||
               lastHas(Text(kv::shop::kTransferHitMen) + "{")) {
        answer = Field("0", Between(last, '{', '}').size());
    } else if (AsksForces(last) && EndsWith(t, "]")) {
        // Forces for an attack: all of them, or none when there are none.
        // Counts are 16-bit there: bribes can bring more grunts than that,
        // and all of them would be asked for again and again.
        const std::string heldText = Between(last, '[', ']');
        const long held = std::strtol(heldText.c_str(), nullptr, 10);
        answer = held > 32767 ? Field("32767", heldText.size()) : held > 0 ? "\r" : Field("0", heldText.size());
    } else if (EndsWith(t, "{" + Text(kv::battle::kPlainAttackKeys) + "}") ||
               EndsWith(t, "{" + Text(kv::battle::kAttackKeys) + "}")) {
        const std::uint32_t r = Roll(4);
        answer = r == 0 ? "Q" : r == 1 ? "2" : "1";
    } else if ((lastHas(kv::battle::kConventionalTarget) || lastHas(kv::battle::kGuerrillaTarget)) &&
               EndsWith(t, "]")) {
        // The highest gang number follows the dash: "[1- 12]" gives " 12". Once the blanks are
        // stripped, its two digits also set the width of the field.
        const std::string count = Between(last, '-', ']');
        std::string n = count;
        while (!n.empty() && n.front() == ' ') n.erase(n.begin());
        const long gangs = std::strtol(n.c_str(), nullptr, 10);
        answer = Field(std::to_string(1 + Roll(static_cast<std::uint32_t>(gangs > 0 ? gangs : 1))), n.size());
    } else if (lastHas(Words(kv::vendor::kQuitFoodLabel)) || lastHas(Words(kv::vendor::kExitBankLabel))) {
        answer = "Q";
    } else if (AsksAll(last)) {
        answer = "\r";
    } else if (composing_ && EndsWith(t, Words(kv::mailbox::kToQuestion))) {
        answer = Field(pendingTo_, 40);
    } else if (composing_ && EndsWith(t, Words(kv::mailbox::kSubjectQuestion))) {
        answer = Field(pendingSubject_, 40);
    } else if (composing_ && EndsWith(t, Words(kv::mailbox::kLineMark))) {
        // The first line carries the text, and Enter alone on the next one ends the letter.
        answer = mailLines_++ == 0 ? "Word from " + plan_.alias + "\r" : "\r";
    } else if (EndsWith(t, Prompt(kv::prompt::kAbortContinueRestart))) {
        answer = "C";
    }

    if (answer.empty()) Unknown();
    return answer;
}

void Bot::Unknown() {
    ++unknownPrompts_;
    // The screen is logged before the throw, as the exception leaves ReadRemote and the prompt
    // would otherwise go unrecorded.
    Log("UNKNOWN|" + Tail(screen_, 300));
    throw kv::FatalIoError{kv::kErrHangup, "the caller met a prompt it does not know"};
}

}  // namespace kvstress
