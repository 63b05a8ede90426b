#include "tests/stress/bot.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "door/runtime/errors.h"

namespace kvstress {
namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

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
    const std::size_t a = line.rfind(open);
    if (a == std::string::npos) return "";
    const std::size_t b = line.find(close, a + 1);
    if (b == std::string::npos) return "";
    return line.substr(a + 1, b - a - 1);
}

// A field of `limit` keys ends by itself when it is full; Enter would
// then go to the next reader.
std::string Field(const std::string& text, std::size_t limit) {
    return text.size() < limit ? text + "\r" : text;
}

std::string Tail(const std::string& s, std::size_t n) {
    std::string t = s.size() > n ? s.substr(s.size() - n) : s;
    for (char& c : t)
        if (c == '\n' || c == '|') c = '/';
    return t;
}

}  // namespace

double NowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void AppendLog(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const std::string whole = line + "\n";
    (void)!::write(fd, whole.data(), whole.size());
    ::close(fd);
}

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

Bot::Bot(BotPlan plan) : plan_(std::move(plan)), rng_(plan_.seed * 0x9E3779B97F4A7C15ULL + 1) {
    gangName_ = plan_.gangName;
}

std::uint32_t Bot::Roll(std::uint32_t n) {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return n == 0 ? 0 : static_cast<std::uint32_t>(rng_ % n);
}

void Bot::WriteRemote(std::uint8_t b) {
    if (inEscape_) {
        if (b >= 0x40 && b <= 0x7E && b != '[') inEscape_ = false;
        return;
    }
    if (b == 0x1B) {
        inEscape_ = true;
        return;
    }
    if (b == '\b') {
        if (!screen_.empty() && screen_.back() != '\n') screen_.pop_back();
        return;
    }
    if (b == '\r') return;
    screen_.push_back(static_cast<char>(b));
}

std::uint8_t Bot::ReadRemote() {
    if (queuePos_ >= queue_.size()) {
        if (NowSeconds() > plan_.deadline) throw kv::FatalIoError{kv::kErrHangup, "caller's time is up"};
        NoteEvents();
        queue_ = Decide();
        queuePos_ = 0;
        screen_.clear();
    }
    if (++keys_ > 50000) throw kv::FatalIoError{kv::kErrHangup, "caller typed too much"};
    return static_cast<std::uint8_t>(queue_[queuePos_++]);
}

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

void Bot::NoteEvents() {
    if (screen_.find("Welcome to the Streets Kid!") != std::string::npos && gangName_.empty()) {
        gangName_ = proposedName_;
        Log("ENROL|" + gangName_ + "|" + plan_.alias);
    }
    std::stringstream lines(screen_);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string readLabel = "     Subject  : ";
        if (line.rfind(readLabel, 0) == 0) Log("READ|" + TrimRight(line.substr(readLabel.size())));
        for (const auto& [suffix, kind] : {std::pair<std::string, std::string>{" Graciously Accepts Your Spies...", "SPY"},
                                           {" Recieved Your Generous Gift", "MONEY"}}) {
            if (EndsWith(line, suffix) && pendingAmount_ >= 0) {
                Log(kind + "|" + gangName_ + "|" + line.substr(0, line.size() - suffix.size()) + "|" +
                    std::to_string(pendingAmount_));
                pendingAmount_ = -1;
            }
        }
    }
    if (screen_.find("YOU HAVE BEEN DIS-BANDED!") != std::string::npos) Log("DISBAND|" + gangName_);
}

std::string Bot::YesNo(const std::string& question) {
    auto has = [&](const char* text) { return question.find(text) != std::string::npos; };
    if (has("You got enough guts")) return "Y";
    if (has("Name Your Gang")) return "Y";
    if (has("Read Your Mail?")) return "Y";
    if (has("Would you like to send mail?")) {
        if (Roll(3) == 0 || plan_.mailTo.empty()) return "N";
        composing_ = true;
        mailLines_ = 0;
        pendingSubject_ = "S-" + std::to_string(getpid()) + "-" + std::to_string(++mailCount_) + "-" +
                          std::to_string(plan_.seed % 100000);
        pendingTo_ = plan_.mailTo[Roll(static_cast<std::uint32_t>(plan_.mailTo.size()))];
        return "Y";
    }
    if (has("Continue Playing?")) {
        ++turnsPlayed_;
        specialDone_ = false;
        transferDone_ = false;
        return turnsPlayed_ < plan_.turns ? "Y" : "N";
    }
    if (has("spare cash in the bank")) return Roll(2) ? "Y" : "N";
    if (has("go through with it?") || has("Mobilize this Attack?")) return "Y";
    if (has("REALLY want to disband")) return "Y";
    if (has("Lottery Ticket?")) return "Y";
    if (has("Are You Sure You Want To Do This?")) return "Y";
    return "N";
}

std::string Bot::Decide() {
    const std::string t = TrimRight(screen_);
    const std::string last = LastLine(t);
    auto lastHas = [&](const char* text) { return last.find(text) != std::string::npos; };

    std::string answer;
    if (EndsWith(t, "To Continue:")) {
        if (composing_ && mailLines_ >= 2) {
            Log("POST|" + pendingSubject_ + "|" + pendingTo_);
            composing_ = false;
        }
        answer = "\r";
    } else if (EndsWith(t, "[Y/N]")) {
        answer = YesNo(last);
    } else if (EndsWith(t, "-*")) {
        if (!played_) {
            played_ = true;
            answer = "1";
        } else if (!mailDone_ && Roll(2) == 0) {
            mailDone_ = true;
            answer = "4";
        } else {
            answer = "0";
        }
    } else if (EndsWith(t, ":") && last == ":" && t.find("Whatcha Gonna call yerself") != std::string::npos) {
        if (nameTries_++ > 0) proposedName_ += "x";
        else proposedName_ = "Crew " + plan_.alias.substr(plan_.alias.find(' ') + 1);
        answer = Field(proposedName_, 29);
    } else if (EndsWith(t, "(0-9,?*CSQ) -")) {
        answer = specialDone_ ? "Q" : "*";
        if (!specialDone_) transferMenuVisits_ = 0;
        specialDone_ = true;
    } else if (EndsWith(t, "(1-7,Q?) -")) {
        if (transferDone_) {
            answer = "Q";
        } else {
            transferDone_ = true;
            const std::uint32_t r = Roll(10);
            if (plan_.mayDisband && Roll(5) == 0) answer = "1";
            else if (r < 7) answer = "7";
            else if (r < 8) answer = "2";
            else answer = "Q";
        }
    } else if (EndsWith(t, "(1-4,Q) -")) {
        if (transferMenuVisits_++ > 0) {
            answer = "Q";
        } else {
            pendingSpies_ = plan_.keepsSpies && Roll(4) != 0;
            answer = pendingSpies_ ? "4" : "2";
        }
    } else if (EndsWith(t, "Which Gang Number to Transfer With ?")) {
        const std::uint32_t span = static_cast<std::uint32_t>(plan_.spyTargets) + 3;
        answer = Field(std::to_string(1 + Roll(span)), 3);
    } else if (lastHas("How Many Spies? {") || lastHas("How Much Money To Send? [")) {
        const bool spies = lastHas("Spies");
        const std::string heldText = Between(last, spies ? '{' : '[', spies ? '}' : ']');
        const long held = std::strtol(heldText.c_str(), nullptr, 10);
        long amount = 0;
        if (held > 0) amount = spies ? 1 + Roll(static_cast<std::uint32_t>(held < 40 ? held : 40))
                                     : Roll(static_cast<std::uint32_t>(held / 4 + 1));
        pendingAmount_ = amount;
        answer = Field(std::to_string(amount), heldText.size());
    } else if (lastHas("Grunts? {") || lastHas("Transfer {") || lastHas("Transfer? {")) {
        answer = Field("0", Between(last, '{', '}').size());
    } else if ((lastHas("Send How Many") || lastHas("to Send? [")) && EndsWith(t, "]")) {
        // Forces for an attack: all of them, or none when there are none.
        const std::string heldText = Between(last, '[', ']');
        answer = std::strtol(heldText.c_str(), nullptr, 10) > 0 ? "\r" : Field("0", heldText.size());
    } else if (EndsWith(t, "{1-2,Q}") || EndsWith(t, "{1-6,Q}")) {
        const std::uint32_t r = Roll(4);
        answer = r == 0 ? "Q" : r == 1 ? "2" : "1";
    } else if (lastHas("Who Do you Want To Attack? [1 - ") || lastHas("Attack Which Gang? [1 - ")) {
        const std::string count = Between(last, '-', ']');
        std::string n = count;
        while (!n.empty() && n.front() == ' ') n.erase(n.begin());
        const long gangs = std::strtol(n.c_str(), nullptr, 10);
        answer = Field(std::to_string(1 + Roll(static_cast<std::uint32_t>(gangs > 0 ? gangs : 1))), n.size());
    } else if (lastHas("uit Food Alley") || lastHas("Exit Bank")) {
        answer = "Q";
    } else if (lastHas("How much food to buy [") || lastHas("How Much to Give [") || lastHas("Pay How Much ? [") ||
               lastHas("How Much Food To Sell? [") || lastHas("WithDraw How Much? [") ||
               lastHas("Deposit How Much ? [")) {
        answer = "\r";
    } else if (composing_ && EndsWith(t, "To        :")) {
        answer = Field(pendingTo_, 40);
    } else if (composing_ && EndsWith(t, "Subject   :")) {
        answer = Field(pendingSubject_, 40);
    } else if (composing_ && EndsWith(t, ">>")) {
        answer = mailLines_++ == 0 ? "Word from " + plan_.alias + "\r" : "\r";
    } else if (EndsWith(t, "]estart :")) {
        answer = "C";
    }

    if (!answer.empty()) {
        unknownInARow_ = 0;
        return answer;
    }
    if (++unknownInARow_ > 40) {
        Log("STUCK|" + Tail(screen_, 300));
        throw kv::FatalIoError{kv::kErrHangup, "the caller could not follow"};
    }
    return "\r";
}

}  // namespace kvstress
