// The real door, stopped at each write, sync and rename of a call: killed
// there, or the call failing there with EIO or ENOSPC; and a power cut at
// each sync, rebuilt from what had reached the disk. A preloaded shim
// (shim/fault_shim.c) counts the points and logs what each wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/formats/gang_record.h"
#include "door/formats/mail_record.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

using kvtest::PtyOptions;
using kvtest::PtySession;

// A fixed time of day, so every run of the call draws the same numbers and
// passes the same points.
constexpr const char* kClock = "KVFAULT_CLOCK=1798200000";
constexpr std::int32_t kMoney = 5000 + 200;

void WriteGame() {
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::InstallDisplayFiles();
    kv::GangRecord red = kvtest::NewGang("Red Dogs", "Test Caller");
    red.cash = 5000;
    red.food = 5000;
    red.grunts = 500;
    red.henchmen = 100;
    red.hitMen = 50;
    kv::GangRecord blue = kvtest::NewGang("Blue Cats", "Bo");
    blue.grunts = 300;
    kvtest::WriteGangFile({red, blue});
    kvtest::WriteChainFile(kvtest::ChainValues{});
}

struct Step {
    const char* waitFor;
    const char* keys;
};

// A menu's prompt: its name, then "](" in blue.
#define kMenuEnd "\x1b[1;34;40m]("

// One turn with a gift of $100 to Blue Cats and a guerrilla attack on them,
// then a letter to them.
const std::vector<Step> kFullCall = {
    {"View the ANSI Screen? ", "n"},
    {"-* ", "1"},
    {"> To Continue:", "\r"},
    {"> To Continue:", "\r"},
    {"uit Food Alley", "Q"},
    {"How Much to Give ", "\r"},
    {"Pay How Much ? ", "\r"},
    {"Exit Bank", "Q"},
    {"Purchase Menu" kMenuEnd, "*"},
    {"Special Menu" kMenuEnd, "7"},
    {"Transfer Menu" kMenuEnd, "2"},
    {"Transfer With ? ", "2\r"},
    {"How Much Money To Send? ", "100\r"},
    {"Special Menu" kMenuEnd, "Q"},
    {"Purchase Menu" kMenuEnd, "Q"},
    {"Attack Phase\x1b[1;34;40m] {", "2"},
    {"Attack Which Gang? ", "2"},
    {"Send How Many Grunts? ", "100"},
    {"Send How Many Henchmen? ", "020"},
    {"Send How Many Hit-Men? ", "10"},
    {"Mobilize this Attack?", "y"},
    {"> To Continue:", "\r"},
    {"Continue Playing? ", "n"},
    {"spare cash in the bank?", "n"},
    {"send mail? ", "y"},
    {"To        : ", "Blue Cats\r"},
    {"Subject   : ", "hi\r"},
    {">> ", "hello\r"},
    {">> ", "\r"},
    {"> To Continue:", "\r"},
    {"-* ", "0"},
};

const std::vector<Step> kShortCall = {
    {"View the ANSI Screen? ", "n"},
    {"-* ", "0"},
};

struct CallResult {
    int exitCode = -1;
    std::string output;
};

// The door in `dir` with the shim and `env` added, played by `steps` as
// far as it goes.
CallResult Call(const std::string& dir, const std::vector<Step>& steps, std::vector<std::string> env) {
    env.push_back(std::string("LD_PRELOAD=") + KVFAULT_SHIM);
    env.push_back(kClock);
    // A sanitized door checks that its runtime is loaded first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    PtySession p(PtyOptions().Dir(dir).Env(env).StderrTo(dir + "/../stderr.txt"));
    for (const Step& s : steps) {
        if (!p.WaitFor(s.waitFor, 3000)) break;
        p.Send(s.keys);
    }
    CallResult r;
    r.exitCode = p.WaitExit(5000);
    r.output = p.Output();
    return r;
}

// A game directory of its own beside a scratch file or two, under the
// test's directory.
class Scratch {
public:
    // The game directory becomes the current one.
    Scratch() : game_(root_.path() + "/game") {
        if (::mkdir(game_.c_str(), 0755) != 0 || ::chdir(game_.c_str()) != 0)
            throw std::runtime_error("cannot make " + game_);
    }
    const std::string& game() const { return game_; }
    std::string Path(const std::string& name) const { return root_.path() + "/" + name; }

private:
    kvtest::ScopedGameDir root_;
    std::string game_;
};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a fault-free call leaves, to tell a change made from one not made.
struct Outcome {
    kv::GangRecord red;
    kv::GangRecord blue;
};

// Every record file in `dir` (the current directory) whole, the gift and
// the attack each all or nothing, the money of the two gangs the same as
// ever.
void ExpectConsistent(const std::string& dir, const Outcome& before, const Outcome& after, const std::string& what) {
    EXPECT_EQ(Read(dir + "/KORVASH.DAT").size() % kv::kGangRecordSize, 0u) << what;
    EXPECT_EQ(Read(dir + "/MAIL.KOR").size() % kv::kMailRecordSize, 0u) << what;
    EXPECT_EQ(Read(dir + "/CONFIG.KOR").size(), 676u) << what;
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 2u) << what;
    const kv::GangRecord& red = gangs[0];
    const kv::GangRecord& blue = gangs[1];
    EXPECT_EQ(red.cash + red.bank + blue.cash + blue.bank, kMoney) << what;
    EXPECT_TRUE(blue.cash == before.blue.cash || blue.cash == after.blue.cash) << what << ": " << blue.cash;
    const bool attacked = blue.grunts == after.blue.grunts;
    EXPECT_TRUE(attacked || blue.grunts == before.blue.grunts) << what << ": " << blue.grunts;
    EXPECT_EQ(red.grunts, attacked ? after.red.grunts : before.red.grunts) << what << ": the attack half made";
    // Nothing left to roll forward: every entry applied, and each of its
    // writes recorded durable in its file.
    const std::string journal = Read(dir + "/KORVASH.JNL");
    const auto state = kv::DecodeJournalState({journal.begin(), journal.end()});
    ASSERT_TRUE(state) << what;
    EXPECT_EQ(state->applied, state->last) << what;
    for (const auto& e : kv::DecodeJournalEntries({journal.begin(), journal.end()}))
        for (const auto& w : e.writes)
            EXPECT_LE(e.number, w.target == kv::JournalTarget::GangFile ? state->gangDurable : state->configDurable)
                << what << ": entry " << e.number;
}

struct LogLine {
    char kind;
    std::vector<std::string> fields;
    std::string data;  // a write's bytes
};

std::vector<LogLine> ReadLog(const std::string& path) {
    std::vector<LogLine> out;
    std::istringstream in(Read(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream words(line);
        LogLine l;
        std::string kind;
        words >> kind;
        l.kind = kind[0];
        std::string w;
        while (words >> w) l.fields.push_back(w);
        if (l.kind == 'W' && l.fields.size() == 3) {
            for (std::size_t i = 0; i + 1 < l.fields[2].size(); i += 2)
                l.data.push_back(static_cast<char>(std::stoi(l.fields[2].substr(i, 2), nullptr, 16)));
            l.fields.pop_back();
        } else if (l.kind == 'W') {
            l.fields.resize(2);
        }
        out.push_back(std::move(l));
    }
    return out;
}

bool IsPoint(const LogLine& l) { return std::string("WSDTRU").find(l.kind) != std::string::npos; }

std::size_t CountPoints(const std::vector<LogLine>& log) {
    std::size_t n = 0;
    for (const LogLine& l : log) n += IsPoint(l) ? 1 : 0;
    return n;
}

struct Baseline {
    Outcome before;
    Outcome after;
    std::size_t points = 0;
    std::vector<LogLine> log;
    std::map<std::string, std::string> initialFiles;
};

std::map<std::string, std::string> FilesOf(const std::string& dir) {
    std::map<std::string, std::string> files;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr)
        if (e->d_name[0] != '.') files[e->d_name] = Read(dir + "/" + e->d_name);
    if (d) ::closedir(d);
    return files;
}

// The fault-free call, once per test binary.
const Baseline& Clean() {
    static const std::unique_ptr<Baseline> base = [] {
        auto b = std::make_unique<Baseline>();
        Scratch s;
        WriteGame();
        b->initialFiles = FilesOf(s.game());
        auto g = kvtest::ReadGangFile();
        b->before = {g[0], g[1]};
        const CallResult r = Call(s.game(), kFullCall, {"KVFAULT_LOG=" + s.Path("log")});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        g = kvtest::ReadGangFile();
        b->after = {g[0], g[1]};
        b->log = ReadLog(s.Path("log"));
        b->points = CountPoints(b->log);
        return b;
    }();
    return *base;
}

// The run of the fault-free call must itself show the changes the checks
// look for, or the checks would pass on a call that did nothing.
TEST(FaultInjection, TheCallGivesAttacksSavesAndMails) {
    const Baseline& b = Clean();
    EXPECT_EQ(b.after.blue.cash, b.before.blue.cash + 100);
    EXPECT_LT(b.after.blue.grunts, b.before.blue.grunts);
    EXPECT_LT(b.after.red.grunts, b.before.red.grunts);
    EXPECT_LT(b.after.red.turnsLeft, 10);
    EXPECT_GT(b.points, 20u);
}

class EveryPoint : public ::testing::TestWithParam<const char*> {};

// Stopped at each point in turn, the call leaves the files consistent, and
// the next call starts, finishes whatever was committed and ends with 0.
TEST_P(EveryPoint, LeavesTheFilesWholeAndTheNextCallWorks) {
    const Baseline& b = Clean();
    const std::string action = GetParam();
    for (std::size_t n = 1; n <= b.points; ++n) {
        Scratch s;
        WriteGame();
        const std::string what = action + " at point " + std::to_string(n);
        const CallResult faulted =
            Call(s.game(), kFullCall,
                 {"KVFAULT_AT=" + std::to_string(n), "KVFAULT_DO=" + action, "KVFAULT_LOG=" + s.Path("log")});
        // A failure the door has words of its own for (a bulletin copy it
        // could not make) lets the call go on.
        if (action == "kill") EXPECT_EQ(faulted.exitCode, 128 + 9) << what;
        else
            EXPECT_TRUE(faulted.exitCode == 0 || faulted.exitCode == (action == "eio" ? 5 : 28))
                << what << ": exit " << faulted.exitCode << "\n"
                << faulted.output;
        const CallResult next = Call(s.game(), kShortCall, {});
        EXPECT_EQ(next.exitCode, 0) << what << ": the next call\n" << next.output;
        ExpectConsistent(s.game(), b.before, b.after, what);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryPoint, ::testing::Values("kill", "eio", "enospc"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A directory as a power cut leaves it: for each file only what was synced
// (its data by fsync or fdatasync, its name by a sync of the directory).
class PowerCut {
public:
    explicit PowerCut(const std::map<std::string, std::string>& initial) {
        for (const auto& [name, bytes] : initial) {
            inodes_.push_back({bytes, bytes});
            names_[name] = durableNames_[name] = inodes_.size() - 1;
        }
    }

    void Apply(const LogLine& l) {
        const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
        switch (l.kind) {
            case 'C':
                inodes_.push_back({});
                names_[name(l.fields[0])] = inodes_.size() - 1;
                break;
            case 'O': Live(name(l.fields[0])).clear(); break;
            case 'T': Live(name(l.fields[0])).resize(std::stoul(l.fields[1])); break;
            case 'W': {
                std::string& f = Live(name(l.fields[0]));
                const std::size_t at = std::stoul(l.fields[1]);
                if (f.size() < at + l.data.size()) f.resize(at + l.data.size());
                f.replace(at, l.data.size(), l.data);
                break;
            }
            case 'S': {
                Inode& i = inodes_[names_.at(name(l.fields[0]))];
                i.synced = i.live;
                break;
            }
            case 'D': durableNames_ = names_; break;
            case 'R':
                names_[name(l.fields[1])] = names_.at(name(l.fields[0]));
                names_.erase(name(l.fields[0]));
                break;
            case 'U': names_.erase(name(l.fields[0])); break;
            default: break;
        }
    }

    bool NameLasts(const std::string& name) const { return durableNames_.count(name) != 0; }

    void WriteTo(const std::string& dir) const {
        for (const auto& [n, inode] : durableNames_) kvtest::WriteFileBytes(dir + "/" + n, inodes_[inode].synced);
    }
    // The harsher cut: the disk took every byte written before it, synced
    // or not, yet a name only once its directory was synced.
    void WriteLiveTo(const std::string& dir) const {
        for (const auto& [n, inode] : durableNames_) kvtest::WriteFileBytes(dir + "/" + n, inodes_[inode].live);
    }

private:
    struct Inode {
        std::string live;
        std::string synced;
    };
    std::string& Live(const std::string& n) { return inodes_[names_.at(n)].live; }
    std::vector<Inode> inodes_;
    std::map<std::string, std::size_t> names_;
    std::map<std::string, std::size_t> durableNames_;
};

// Bytes that were synced in place, so that the door may have reported
// their save done: they must be there after the cut and start-up.
struct Durable {
    std::string file;
    std::size_t offset;
    std::string bytes;
    // The file that carried them to the disk.
    std::string via;
};

std::string FileOf(const LogLine& l) { return l.fields.empty() ? "" : l.fields[0].substr(l.fields[0].rfind('/') + 1); }

// What had been made durable by log line `cut`, in the order it was: the
// writes of each journal entry once the journal was synced, and each
// append to the mail once the mail was.
std::vector<Durable> SyncedInPlace(const std::vector<LogLine>& log, std::size_t cut) {
    std::vector<Durable> synced;
    std::vector<Durable> waiting;
    std::string journal;
    std::uint64_t lastEntry = 0;
    for (std::size_t i = 0; i < cut; ++i) {
        const LogLine& l = log[i];
        const std::string file = FileOf(l);
        if (l.kind == 'W' && file == "KORVASH.JNL") {
            const std::size_t at = std::stoul(l.fields[1]);
            if (journal.size() < at + l.data.size()) journal.resize(at + l.data.size());
            journal.replace(at, l.data.size(), l.data);
        }
        if (l.kind == 'T' && file == "KORVASH.JNL") journal.resize(std::stoul(l.fields[1]));
        if (l.kind == 'S' && file == "KORVASH.JNL") {
            for (const auto& e : kv::DecodeJournalEntries({journal.begin(), journal.end()})) {
                if (e.number <= lastEntry) continue;
                lastEntry = e.number;
                for (const auto& w : e.writes)
                    synced.push_back({w.target == kv::JournalTarget::GangFile ? "KORVASH.DAT" : "CONFIG.KOR",
                                      static_cast<std::size_t>(w.offset),
                                      {w.bytes.begin(), w.bytes.end()},
                                      "KORVASH.JNL"});
            }
        }
        if (l.kind == 'W' && file == "MAIL.KOR") waiting.push_back({file, std::stoul(l.fields[1]), l.data, file});
        if (l.kind == 'S') {
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (it->file != file) {
                    ++it;
                    continue;
                }
                synced.push_back(*it);
                it = waiting.erase(it);
            }
        }
    }
    return synced;
}

// The power cut at each sync of the call (and after its end): start-up
// finds every synced save in place and rolls a synced journal forward; the
// files are consistent and the next call works.
TEST(PowerCutAt, EachSyncLosesNoSyncedSaveAndLeavesNoHalfRecord) {
    const Baseline& b = Clean();
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < b.log.size(); ++i)
        if (b.log[i].kind == 'S' || b.log[i].kind == 'D') cuts.push_back(i + 1);
    for (const std::size_t cut : cuts) {
        PowerCut image(b.initialFiles);
        for (std::size_t i = 0; i < cut; ++i) image.Apply(b.log[i]);
        Scratch s;
        image.WriteTo(s.game());
        const std::string what = "cut after log line " + std::to_string(cut);
        kv::RemoveLeftoverFiles();
        // Later writes may cover earlier ones; the latest of each place counts.
        std::map<std::pair<std::string, std::size_t>, std::string> latest;
        // A save is done once its bytes and the names of the files that
        // carried them have been synced.
        for (const Durable& d : SyncedInPlace(b.log, cut))
            if (image.NameLasts(d.via) && image.NameLasts(d.file)) latest[{d.file, d.offset}] = d.bytes;
        for (const auto& [where, bytes] : latest) {
            const std::string now = Read(s.game() + "/" + where.first);
            ASSERT_GE(now.size(), where.second + bytes.size()) << what << ": " << where.first << " lost a save";
            EXPECT_EQ(now.substr(where.second, bytes.size()), bytes)
                << what << ": " << where.first << " at " << where.second << " lost a synced save";
        }
        const CallResult next = Call(s.game(), kShortCall, {});
        EXPECT_EQ(next.exitCode, 0) << what << "\n" << next.output;
        ExpectConsistent(s.game(), b.before, b.after, what);
        if (HasFatalFailure()) return;
    }
    // The whole call: every save it made survives the cut.
    PowerCut image(b.initialFiles);
    for (const LogLine& l : b.log) image.Apply(l);
    Scratch s;
    image.WriteTo(s.game());
    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 2u);
    EXPECT_EQ(gangs[0], b.after.red) << "the call's last save was lost";
    EXPECT_EQ(gangs[1], b.after.blue);
    EXPECT_EQ(Read(s.game() + "/MAIL.KOR").size(), kv::kMailRecordSize);
}

// A look-up that can't open the gang file ends the call with the error;
// the caller who leads a gang is never offered a new one.
TEST(LookUp, AGangFileThatCannotBeOpenedIsFatalNotAnEnrolment) {
    for (const char* open : {"KORVASH.DAT:1:5", "KORVASH.DAT:2:5", "KORVASH.DAT:2:24"}) {
        Scratch s;
        WriteGame();
        const CallResult r = Call(s.game(), kShortCall, {std::string("KVFAULT_OPEN=") + open});
        EXPECT_EQ(r.output.find("gangster ey?"), std::string::npos) << open;
        EXPECT_EQ(r.exitCode, std::string(open).ends_with(":24") ? 24 : 5) << open << "\n" << r.output;
    }
}

}  // namespace

namespace {

const std::vector<Step> kEnrolment = {
    {"guts for this kid? ", "y"},
    {"Punk? \"", "Night Owls\r"},
    {"] ?", "y"},
    {"Press <", "\r"},
    {"View the ANSI Screen? ", "n"},
    {"-* ", "0"},
};

// A full disk at the new gang's write used to leave part of a record at the
// end of KORVASH.DAT, which every purge and disband then failed on.
TEST(FullDisk, AFailedEnrolmentLeavesTheGangFileWhole) {
    std::size_t point = 0;
    {
        Scratch s;
        WriteGame();
        kvtest::WriteChainFile({.alias = "Newcomer"});
        ASSERT_EQ(Call(s.game(), kEnrolment, {"KVFAULT_LOG=" + s.Path("log")}).exitCode, 0);
        const auto log = ReadLog(s.Path("log"));
        std::size_t n = 0;
        for (const LogLine& l : log) {
            n += IsPoint(l) ? 1 : 0;
            if (l.kind == 'W' && FileOf(l) == "KORVASH.DAT" && l.fields[1] == std::to_string(3 * kv::kGangRecordSize)) {
                point = n;
                break;
            }
        }
        ASSERT_NE(point, 0u) << "the enrolment wrote no third gang";
    }
    Scratch s;
    WriteGame();
    const std::string before = Read(s.game() + "/KORVASH.DAT");
    kvtest::WriteChainFile({.alias = "Newcomer"});
    const CallResult r = Call(s.game(), kEnrolment, {"KVFAULT_AT=" + std::to_string(point), "KVFAULT_DO=enospc"});
    EXPECT_EQ(r.exitCode, 28) << r.output;
    EXPECT_EQ(Read(s.game() + "/KORVASH.DAT"), before);
}

}  // namespace

namespace {

std::string GangSlot(const std::string& file, std::size_t slot) {
    return file.substr(slot * kv::kGangRecordSize, kv::kGangRecordSize);
}

// The log line of the gift's write in place to the giver (slot 1), which
// follows its write to the receiver (slot 2): -1 when there is none.
std::ptrdiff_t GiverWrite(const std::vector<LogLine>& log) {
    const std::string receiver = std::to_string(2 * kv::kGangRecordSize);
    const std::string giver = std::to_string(kv::kGangRecordSize);
    for (std::size_t i = 1; i < log.size(); ++i)
        if (log[i].kind == 'W' && FileOf(log[i]) == "KORVASH.DAT" && log[i].fields[1] == giver &&
            log[i - 1].kind == 'W' && FileOf(log[i - 1]) == "KORVASH.DAT" && log[i - 1].fields[1] == receiver)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// The shim's point number of log line `line`.
std::size_t PointOf(const std::vector<LogLine>& log, std::size_t line) {
    std::size_t n = 0;
    for (std::size_t i = 0; i <= line; ++i) n += IsPoint(log[i]) ? 1 : 0;
    return n;
}

// The first change of a new game makes KORVASH.JNL (here the gift, two
// records). A power cut may have written back any of the writes in place
// that follow it, so the journal's name must last before the first of
// them: at every cut from the journal's making to the first sync in place,
// with all data on disk but only synced names, start-up leaves the gift
// whole.
TEST(PowerCutAt, TheFirstChangeOfANewGameNeverOutlastsTheJournalsName) {
    const Baseline& b = Clean();
    std::size_t made = 0;
    while (made < b.log.size() && !(b.log[made].kind == 'C' && FileOf(b.log[made]) == "KORVASH.JNL")) ++made;
    ASSERT_LT(made, b.log.size()) << "the call made no journal";
    std::size_t synced = made;
    while (synced < b.log.size() && !(b.log[synced].kind == 'S' && FileOf(b.log[synced]) == "KORVASH.DAT")) ++synced;
    ASSERT_LT(synced, b.log.size());
    ASSERT_GT(GiverWrite(b.log), static_cast<std::ptrdiff_t>(made));
    for (std::size_t cut = made + 1; cut <= synced + 1; ++cut) {
        PowerCut image(b.initialFiles);
        for (std::size_t i = 0; i < cut; ++i) image.Apply(b.log[i]);
        Scratch s;
        image.WriteLiveTo(s.game());
        const std::string what = "cut after log line " + std::to_string(cut);
        kv::RemoveLeftoverFiles();
        const auto gangs = kvtest::ReadGangFile();
        ASSERT_EQ(gangs.size(), 2u) << what;
        EXPECT_EQ(gangs[0].cash + gangs[0].bank + gangs[1].cash + gangs[1].bank, kMoney) << what << ": a half gift";
        const CallResult next = Call(s.game(), kShortCall, {});
        EXPECT_EQ(next.exitCode, 0) << what << "\n" << next.output;
        ExpectConsistent(s.game(), b.before, b.after, what);
        if (HasFatalFailure()) return;
    }
}

// A game whose journal already exists (one save of Blue Cats made it), so
// that the call's gift is synced and applied after its gang lock is let go.
void WriteGameWithJournal() {
    WriteGame();
    kv::GangRecord blue = kvtest::ReadGangFile()[1];
    std::optional<kv::GangRecord> base = blue;
    blue.food += 1;
    ASSERT_EQ(kv::SaveOwnGang({blue, base}, false), kv::FileOutcome::Ok);
}

const std::vector<LogLine>& LogWithJournal() {
    static const std::vector<LogLine> log = [] {
        Scratch s;
        WriteGameWithJournal();
        EXPECT_EQ(Call(s.game(), kFullCall, {"KVFAULT_LOG=" + s.Path("log")}).exitCode, 0);
        return ReadLog(s.Path("log"));
    }();
    return log;
}

// The call, played until the gift's amount is asked for.
std::unique_ptr<PtySession> CallUntilTheGift(const std::string& dir, std::vector<std::string> env) {
    env.push_back(std::string("LD_PRELOAD=") + KVFAULT_SHIM);
    env.push_back(kClock);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    auto p = std::make_unique<PtySession>(PtyOptions().Dir(dir).Env(env).StderrTo(dir + "/../stderr.txt"));
    for (const Step& s : kFullCall) {
        if (!p->WaitFor(s.waitFor, 3000)) return nullptr;
        if (std::string(s.waitFor) == "How Much Money To Send? ") break;
        p->Send(s.keys);
    }
    return p;
}

bool Stopped(pid_t pid) {
    std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// A read without the gang lock that began before the gift was committed
// and reads the file while the gift's writes in place are half done (the
// door stopped between the receiver's write and the giver's) must not
// hold: the snapshot it gives shows the gift whole or not at all.
TEST(UnlockedRead, NeverShowsAGiftHalfWrittenInPlace) {
    const auto& log = LogWithJournal();
    const std::ptrdiff_t giver = GiverWrite(log);
    ASSERT_GE(giver, 0) << "the gift wrote no two records in place";
    Scratch s;
    WriteGameWithJournal();
    auto door =
        CallUntilTheGift(s.game(), {"KVFAULT_AT=" + std::to_string(PointOf(log, static_cast<std::size_t>(giver))),
                                    "KVFAULT_DO=stop"});
    ASSERT_TRUE(door);
    bool stopped = false;
    const auto snapshot = kv::ReadWithoutLock([&](const kv::GangFile& f) {
        if (!stopped) {
            door->Send("100\r");
            for (int i = 0; i < 500 && !Stopped(door->pid()); ++i) ::usleep(10000);
            stopped = Stopped(door->pid());
        }
        std::pair<kv::GangRecord, kv::GangRecord> gangs;
        EXPECT_TRUE(f.Read(1, gangs.first) && f.Read(2, gangs.second));
        return gangs;
    });
    door->Signal(SIGCONT);
    ASSERT_TRUE(stopped) << "the door never reached the giver's write";
    ASSERT_TRUE(snapshot);
    const auto& [red, blue] = *snapshot;
    EXPECT_EQ(red.cash + red.bank + blue.cash + blue.bank, kMoney) << "Red " << red.cash << ", Blue " << blue.cash;
    for (std::size_t i =
             static_cast<std::size_t>(
                 std::find_if(kFullCall.begin(), kFullCall.end(),
                              [](const Step& st) { return std::string(st.waitFor) == "How Much Money To Send? "; }) -
                 kFullCall.begin()) +
             1;
         i < kFullCall.size(); ++i) {
        if (!door->WaitFor(kFullCall[i].waitFor, 3000)) break;
        door->Send(kFullCall[i].keys);
    }
    EXPECT_EQ(door->WaitExit(5000), 0);
}

// A failed sync of KORVASH.DAT after the gift went in place: the node is
// told its change is kept (it is, in the journal), and no other node's
// later sync may mark it durable there, for the failed write-back may
// have lost it; start-up then writes it again.
TEST(SyncFailure, AWriteBackErrorLetsNoOtherNodeMarkTheLostSaveDurable) {
    const auto& log = LogWithJournal();
    const std::ptrdiff_t giver = GiverWrite(log);
    ASSERT_GE(giver, 0);
    std::size_t sync = static_cast<std::size_t>(giver);
    while (sync < log.size() && !(log[sync].kind == 'S' && FileOf(log[sync]) == "KORVASH.DAT")) ++sync;
    ASSERT_LT(sync, log.size());
    const std::string debited = log[static_cast<std::size_t>(giver)].data;
    Scratch s;
    WriteGameWithJournal();
    const std::string before = GangSlot(Read(s.game() + "/KORVASH.DAT"), 1);
    const CallResult failed =
        Call(s.game(), kFullCall, {"KVFAULT_AT=" + std::to_string(PointOf(log, sync)), "KVFAULT_DO=eio"});
    EXPECT_EQ(failed.exitCode, 5) << failed.output;
    EXPECT_NE(failed.output.find("is kept"), std::string::npos) << failed.output;
    ASSERT_EQ(GangSlot(Read(s.game() + "/KORVASH.DAT"), 1), debited);
    // Another node's save, synced and marked as usual.
    kv::GangRecord blue = kvtest::ReadGangFile()[1];
    std::optional<kv::GangRecord> base = blue;
    blue.food += 1;
    ASSERT_EQ(kv::SaveOwnGang({blue, base}, false), kv::FileOutcome::Ok);
    // The power cut: the giver's write-back never reached the disk.
    std::string file = Read(s.game() + "/KORVASH.DAT");
    file.replace(kv::kGangRecordSize, kv::kGangRecordSize, before);
    kvtest::WriteFileBytes(s.game() + "/KORVASH.DAT", file);
    kv::RemoveLeftoverFiles();
    EXPECT_EQ(GangSlot(Read(s.game() + "/KORVASH.DAT"), 1), debited) << "the gift's debit was lost";
    const auto gangs = kvtest::ReadGangFile();
    EXPECT_EQ(gangs[0].cash + gangs[0].bank + gangs[1].cash + gangs[1].bank, kMoney);
}

// A failed sync of the journal may have lost what it held past the last
// entry known synced, though the bytes are still there to read: the next
// sync (here start-up's) writes the log's entries again before it syncs,
// so the gift it then rolls forward is durable in the journal first.
TEST(SyncFailure, AFailedJournalSyncHasTheNextSyncWriteTheLogAgain) {
    const auto& log = LogWithJournal();
    // The gift's sync: the first of the journal after an entry was written.
    std::size_t sync = 0;
    while (sync < log.size() && !(log[sync].kind == 'W' && FileOf(log[sync]) == "KORVASH.JNL")) ++sync;
    while (sync < log.size() && !(log[sync].kind == 'S' && FileOf(log[sync]) == "KORVASH.JNL")) ++sync;
    ASSERT_LT(sync, log.size());
    Scratch s;
    WriteGameWithJournal();
    const CallResult failed =
        Call(s.game(), kFullCall, {"KVFAULT_AT=" + std::to_string(PointOf(log, sync)), "KVFAULT_DO=eio"});
    EXPECT_EQ(failed.exitCode, 5) << failed.output;
    const std::string journal = Read(s.game() + "/KORVASH.JNL");
    const auto entries = kv::DecodeJournalEntries({journal.begin(), journal.end()});
    ASSERT_EQ(entries.size(), 2u) << "the save that made the journal and the gift";
    const CallResult next = Call(s.game(), kShortCall, {"KVFAULT_LOG=" + s.Path("next")});
    EXPECT_EQ(next.exitCode, 0) << next.output;
    const auto after = ReadLog(s.Path("next"));
    const auto firstSync = std::find_if(after.begin(), after.end(),
                                        [](const LogLine& l) { return l.kind == 'S' && FileOf(l) == "KORVASH.JNL"; });
    // The log's two entries, from the end of the header on.
    const std::size_t header = kv::EncodeJournalFile({}, {}).size();
    const std::size_t logSize = kv::EncodeJournalFile({}, entries).size() - header;
    const auto rewrite = std::find_if(after.begin(), firstSync, [&](const LogLine& l) {
        return l.kind == 'W' && FileOf(l) == "KORVASH.JNL" && l.fields[1] == std::to_string(header) &&
               l.data.size() >= logSize && journal.compare(header, l.data.size(), l.data) == 0;
    });
    ASSERT_NE(firstSync, after.end());
    EXPECT_NE(rewrite, firstSync) << "the log was not written again before its sync";
    const auto gangs = kvtest::ReadGangFile();
    EXPECT_EQ(gangs[0].cash + gangs[0].bank + gangs[1].cash + gangs[1].bank, kMoney);
}

// A save at the end of the turn whose sync in place fails after its entry
// was synced is kept: the call goes on (the sysop's screen says what
// failed) and the next start has it in place.
TEST(SyncFailure, ASaveKeptInTheJournalEndsNoCall) {
    const auto& log = LogWithJournal();
    // The call's last sync of KORVASH.DAT: its last save's.
    std::size_t sync = log.size();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].kind == 'S' && FileOf(log[i]) == "KORVASH.DAT") sync = i;
    ASSERT_LT(sync, log.size());
    Scratch s;
    WriteGameWithJournal();
    const CallResult r =
        Call(s.game(), kFullCall, {"KVFAULT_AT=" + std::to_string(PointOf(log, sync)), "KVFAULT_DO=eio"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    kv::RemoveLeftoverFiles();
    Scratch clean;
    WriteGameWithJournal();
    ASSERT_EQ(Call(clean.game(), kFullCall, {}).exitCode, 0);
    const auto expected = kvtest::ReadGangFile();
    ASSERT_EQ(::chdir(s.game().c_str()), 0);
    EXPECT_EQ(kvtest::ReadGangFile(), expected);
}

}  // namespace
