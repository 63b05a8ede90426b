// A power cut in the middle of a mail append, rebuilt from what a real
// door's letter had written and synced (and, harsher, any one of the
// unsynced sectors, or the file's new length with nothing in it): the next
// call delivers no torn message, cuts off what the append left, for good,
// and keeps every message whose append was synced.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "door/data/mail_file.h"
#include "door/formats/mail_record.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

using kvtest::PtyOptions;
using kvtest::PtySession;

constexpr std::size_t kSector = 512;

struct Step {
    const char* waitFor;
    const char* keys;
};

// Red Dogs' leader looks at the mailbox and writes to Blue Cats.
const std::vector<Step> kLetter = {
    {"View the ANSI Screen? ", "n"},
    {"-* ", "4"},
    {"send mail? ", "y"},
    {"To        : ", "Blue Cats\r"},
    {"Subject   : ", "hi\r"},
    {">> ", "hello\r"},
    {">> ", "\r"},
    {"> To Continue:", "\r"},
    {"-* ", "0"},
};

// The same caller only looks at the mailbox.
const std::vector<Step> kLook = {
    {"View the ANSI Screen? ", "n"}, {"-* ", "4"}, {"send mail? ", "n"}, {"> To Continue:", "\r"}, {"-* ", "0"},
};

int Call(const std::string& dir, const std::vector<Step>& steps, const std::string& log) {
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + KVFAULT_SHIM, "KVFAULT_LOG=" + log};
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    PtySession p(PtyOptions().Dir(dir).Env(env));
    for (const Step& s : steps) {
        if (!p.WaitFor(s.waitFor, 3000)) break;
        p.Send(s.keys);
    }
    return p.WaitExit(5000);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Bytes(const kv::MailRecord& m) {
    const kv::MailBytes b = kv::EncodeMail(m);
    return {b.begin(), b.end()};
}

// One write, truncate or sync of MAIL.KOR or MAIL.LCK from the shim's log.
struct Change {
    char kind;
    std::string file;
    std::size_t offset = 0;  // a write's; a truncate's new size
    std::string data;
};

std::vector<Change> MailChanges(const std::string& logPath) {
    std::vector<Change> out;
    std::istringstream in(Read(logPath));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, path;
        words >> kind >> path;
        const std::string file = path.substr(path.rfind('/') + 1);
        if (file != "MAIL.KOR" && file != "MAIL.LCK") continue;
        Change c{kind[0], file, 0, {}};
        if (c.kind == 'W') {
            std::string hex;
            words >> c.offset >> hex;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                c.data.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        } else if (c.kind == 'T') {
            words >> c.offset;
        } else if (c.kind != 'S') {
            continue;
        }
        out.push_back(std::move(c));
    }
    return out;
}

// A file as a power cut finds it: what its last sync made durable, and
// what was written since.
struct Disk {
    std::string synced;
    std::string live;
    std::vector<std::pair<std::size_t, std::size_t>> unsynced;  // written ranges

    void Apply(const Change& c) {
        if (c.kind == 'W') {
            if (live.size() < c.offset + c.data.size()) live.resize(c.offset + c.data.size());
            live.replace(c.offset, c.data.size(), c.data);
            unsynced.emplace_back(c.offset, c.offset + c.data.size());
        } else if (c.kind == 'T') {
            live.resize(c.offset);
        } else {
            synced = live;
            unsynced.clear();
        }
    }

    // What the disk may hold: the synced bytes; all that was written; the
    // new length with none of the new bytes; one sector of the new bytes
    // alone, at the new length or ending the file.
    std::vector<std::string> Images() const {
        std::vector<std::string> out = {synced, live};
        if (live.size() > synced.size()) {
            std::string zeros = synced;
            zeros.resize(live.size(), '\0');
            out.push_back(zeros);
        }
        std::set<std::size_t> sectors;
        for (const auto& [from, to] : unsynced)
            for (std::size_t s = from / kSector; s * kSector < to; ++s) sectors.insert(s);
        for (const std::size_t s : sectors) {
            const std::size_t from = s * kSector;
            const std::size_t to = std::min(live.size(), from + kSector);
            if (from >= to) continue;
            for (const std::size_t size : {std::max(synced.size(), to), std::max(synced.size(), live.size())}) {
                std::string image = synced;
                image.resize(size, '\0');
                image.replace(from, to - from, live.substr(from, to - from));
                out.push_back(image);
            }
        }
        return out;
    }
};

// Empty when a mail file's bytes are whole records, each one the test
// posted; else what is wrong.
std::string Unexpected(const std::string& mail, const std::set<std::string>& known) {
    if (mail.size() % kv::kMailRecordSize != 0)
        return "a torn tail of " + std::to_string(mail.size() % kv::kMailRecordSize) + " bytes";
    for (std::size_t at = 0; at < mail.size(); at += kv::kMailRecordSize)
        if (!known.count(mail.substr(at, kv::kMailRecordSize))) return "a record at " + std::to_string(at);
    return "";
}

class InDir {
public:
    explicit InDir(const std::string& dir) {
        if (::chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
    }
    ~InDir() { [[maybe_unused]] const int rc = ::chdir(".."); }
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;
};

void WriteGame(const std::string& dir, const kv::MailRecord& old) {
    const InDir in(dir);
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::InstallDisplayFiles();
    kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Test Caller"), kvtest::NewGang("Blue Cats", "Bo")});
    kvtest::WriteChainFile(kvtest::ChainValues{});
    kvtest::WriteFileBytes("MAIL.KOR", Bytes(old));
    kvtest::WriteFileBytes("MAIL.LCK", "");
}

TEST(MailTear, APowerCutInAnAppendLeavesNoTornMessageAfterTheNextOpen) {
    kvtest::ScopedGameDir root;
    kv::MailRecord old;
    old.toName = "Blue Cats";
    old.fromName = "Red Dogs";
    old.subject = "before";
    ASSERT_EQ(::mkdir("clean", 0755), 0);
    WriteGame("clean", old);
    const std::string initialMail = Read("clean/MAIL.KOR");
    ASSERT_EQ(Call(root.path() + "/clean", kLetter, root.path() + "/clean.log"), 0);
    const std::string after = Read("clean/MAIL.KOR");
    ASSERT_EQ(after.size(), 2 * kv::kMailRecordSize) << "the letter was not posted";
    const std::string letter = after.substr(kv::kMailRecordSize);
    const std::set<std::string> known = {Bytes(old), letter};
    const std::vector<Change> changes = MailChanges(root.path() + "/clean.log");

    // Every state of the two files at every change, once each.
    std::set<std::pair<std::string, std::string>> states;
    // The states reached after the letter's own bytes were synced.
    std::set<std::pair<std::string, std::string>> posted;
    Disk mail{initialMail, initialMail, {}};
    Disk mark;
    bool letterSynced = false;
    for (std::size_t cut = 0; cut <= changes.size(); ++cut) {
        if (cut > 0) {
            const Change& c = changes[cut - 1];
            (c.file == "MAIL.KOR" ? mail : mark).Apply(c);
            letterSynced = letterSynced || (c.kind == 'S' && c.file == "MAIL.KOR" && mail.synced == after);
        }
        for (const std::string& m : mail.Images())
            for (const std::string& l : mark.Images()) {
                states.insert({m, l});
                if (letterSynced) posted.insert({m, l});
            }
    }
    ASSERT_TRUE(letterSynced) << "the letter's append was never synced";

    bool sawTorn = false;
    int n = 0;
    for (const auto& [m, l] : states) {
        const std::string dir = "cut" + std::to_string(++n);
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        WriteGame(dir, old);
        kvtest::WriteFileBytes(dir + "/MAIL.KOR", m);
        kvtest::WriteFileBytes(dir + "/MAIL.LCK", l);
        sawTorn = sawTorn || !Unexpected(m, known).empty();
        const std::string what = dir + " (" + std::to_string(m.size()) + " bytes of mail)";
        const std::string log = root.path() + "/" + dir + ".log";
        ASSERT_EQ(Call(root.path() + "/" + dir, kLook, log), 0) << what;
        const std::string now = Read(dir + "/MAIL.KOR");
        EXPECT_EQ(Unexpected(now, known), "") << what << ": left after the next open";
        EXPECT_EQ(now.substr(0, kv::kMailRecordSize), Bytes(old)) << what;
        if (posted.count({m, l})) {
            EXPECT_EQ(now, after) << what << ": a synced letter was lost";
        }
        // A second cut right after that call: its clean-up was synced.
        Disk mail2{m, m, {}};
        Disk mark2{l, l, {}};
        for (const Change& c : MailChanges(log)) (c.file == "MAIL.KOR" ? mail2 : mark2).Apply(c);
        kvtest::WriteFileBytes(dir + "/MAIL.KOR", mail2.synced);
        kvtest::WriteFileBytes(dir + "/MAIL.LCK", mark2.synced);
        {
            const InDir in(dir);
            const kv::MailRead read = kv::ReadMailFor([](const kv::MailRecord&) { return true; });
            ASSERT_EQ(read.outcome, kv::FileOutcome::Ok) << what;
            for (const kv::MailRecord& r : read.mine) EXPECT_TRUE(known.count(Bytes(r))) << what << ": delivered";
        }
        EXPECT_EQ(Unexpected(mail2.synced, known), "") << what << ": the clean-up did not last a power cut";
    }
    EXPECT_TRUE(sawTorn) << "no cut left a torn append to test";
}

}  // namespace
