// Many callers at once on one game directory, and a sysop purging and
// editing (gangs and settings) while they play. KORVASH_STRESS_SECONDS sets how long callers keep arriving
// (a few seconds by default; `make stress` runs the long form).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "door/combat/covert.h"
#include "door/formats/gang_record.h"
#include "door/mail/mail.h"
#include "door/runtime/output.h"
#include "tests/stress/bot.h"
#include "tests/stress/door_process.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

// The final check leans on these slots staying put: each must still hold the same name and leader,
// and purges are aimed only at slots above this number.
constexpr int kKeepers = 12;  // pre-built gangs in slots 1..12, never removed
constexpr int kDrifters = 6;  // callers who enrol, play and may disband
// Opening balance of a keeper's spies in the final sum; a gang in a higher slot opens at 0.
constexpr int kStartingSpies = 1000;
constexpr double kSessionLimit = 25;  // seconds before a session counts as hung

// The player editor's keys for operations no caller's play changes: the
// bots never buy or release operations, and no attack takes them.
std::int32_t* EditedField(kv::GangRecord& g, char key) {
    // The pointer leads into g itself, so it is good only while that record lives. 'F' has no case
    // of its own: it, like any key but 'D' and 'E', gives the casinos.
    switch (key) {
        case 'D': return &g.territory;
        case 'E': return &g.drugCartels;
        default: return &g.casinos;
    }
}

// The gang that made a failed covert attempt, from its report's text.
std::string ReportAttacker(const kv::MailRecord& m) {
    // The two wordings put the attacker at opposite ends of the second text line: after a fixed
    // opening when spied upon, before a fixed ending when bribed.
    const std::string spied(kv::covert::kSpiedBy);
    const std::string bribed(kv::covert::kBribedBy);
    const std::string& line = m.textLines[1];
    if (line.rfind(spied, 0) == 0) return line.substr(spied.size());
    // The size must be strictly greater, so a line holding the fixed ending alone yields no
    // attacker, and the subtraction cannot wrap below zero.
    if (line.size() > bribed.size() && line.compare(line.size() - bribed.size(), bribed.size(), bribed) == 0)
        return line.substr(0, line.size() - bribed.size());
    // An empty name means that neither wording matched; the mail check counts it as a fault.
    return "";
}

// Adding 100 and cutting the first digit pads to two digits: 3 becomes "103", then "03", giving
// "Keeper Gang 03". This holds for 0 to 99.
std::string KeeperGang(int i) { return "Keeper Gang " + std::to_string(100 + i).substr(1); }
std::string KeeperBoss(int i) { return "Boss " + std::to_string(100 + i).substr(1); }

// atof gives 0 for text that is no number, so an unset, unreadable, zero or negative setting all
// end in the default of 4 seconds.
double StressSeconds() {
    const char* v = std::getenv("KORVASH_STRESS_SECONDS");
    const double s = v ? std::atof(v) : 0;
    return s > 0 ? s : 4;
}

// Changes ASCII letters only. The tallies by gang use it for their keys, so spellings that differ
// only in case share one account.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// One place for a caller, used again for session after session. A pid of -1 means that nobody is
// on and the next session may start; the session count goes into a drifter's alias.
struct Node {
    std::string dir;
    pid_t pid = -1;
    double started = 0;
    int sessions = 0;
};

// Faults by kind, with the first few examples of each.
struct Faults {
    std::map<std::string, std::vector<std::string>> byKind;
    void Add(const std::string& kind, const std::string& example) { byKind[kind].push_back(example); }
    // Each kind becomes one test failure with its full count and at most five examples, so a fault
    // repeated hundreds of times stays readable.
    void Report() const {
        for (const auto& [kind, examples] : byKind) {
            std::string shown;
            for (std::size_t i = 0; i < examples.size() && i < 5; ++i) shown += "\n    " + examples[i];
            ADD_FAILURE() << kind << ": " << examples.size() << " times" << shown;
        }
    }
};

// A session that ends by itself counts in sessions; one the watchdog kills counts only in hung.
struct Outcome {
    int sessions = 0;
    int hung = 0;                      // killed by the watchdog
    std::vector<std::string> badEnds;  // signals, unexpected codes
};

// Runs in two parts. First a polling loop keeps every node busy with door processes until the time
// is up, then lets the last ones finish. After that the logs are summed into accounts of what
// should have happened, and the gang, mail and settings files are held against them. The files are
// judged only once no door is running, so nothing changes under the check.
TEST(Stress, ManyCallersAndASysopKeepTheFilesWhole) {
    kvtest::ScopedGameDir game;
    // Kept to the end as well: its bank name, weapons setting and protection turns are the
    // expected values wherever no edit was logged.
    kv::ConfigRecord config = kvtest::DefaultConfig();
    config.turnsPerDay = 30000;
    config.protectionTurns = 0;
    config.ansiScorePath = game.path() + "/KORSCORE.ANS";
    config.asciiScorePath = game.path() + "/KORSCORE.ASC";
    kvtest::WriteConfigFile(config);
    kvtest::InstallDisplayFiles();

    std::vector<kv::GangRecord> gangs;
    std::vector<std::string> keeperNames;
    for (int i = 1; i <= kKeepers; ++i) {
        kv::GangRecord g = kvtest::NewGang(KeeperGang(i), KeeperBoss(i));
        g.spies = kStartingSpies;
        g.cash = 50000;
        g.bank = 10000;
        g.food = 5000;
        g.grunts = 400;
        g.henchmen = 80;
        g.hitMen = 20;
        g.protection = 0;
        // Computed from the record, so it comes after the holdings are set.
        g.score = kv::ComputeScore(g);
        // This copy of the starting state later supplies the expected value of any operation the
        // sysop never edited.
        gangs.push_back(g);
        keeperNames.push_back(g.gangName);
    }
    kvtest::WriteGangFile(gangs);

    const double seconds = StressSeconds();
    const double start = kvstress::NowSeconds();
    const double stopArrivals = start + seconds;
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 1000003u + static_cast<std::uint64_t>(start * 1000);

    // Keepers come first: indexes 0 to 11 play gangs 1 to 12, and indexes 12 to 17 are the
    // drifters.
    std::vector<Node> nodes(kKeepers + kDrifters);
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].dir = game.path() + "/node" + std::to_string(i + 1);
    Node sysop{game.path() + "/sysop"};
    const std::string sysopLog = sysop.dir + ".log";
    Outcome out;
    int purges = 0;
    int edits = 0;
    bool editNext = true;
    double nextPurge = start + 0.2;

    auto logOf = [&](std::size_t i) { return nodes[i].dir + ".log"; };
    // Starts the next session of node i. The node must be free, since its pid is overwritten here
    // and a running door would be lost to the reaping.
    auto spawn = [&](std::size_t i) {
        Node& n = nodes[i];
        kvstress::BotPlan plan;
        kvtest::ChainValues chain;
        const bool keeper = i < static_cast<std::size_t>(kKeepers);
        if (keeper) {
            plan.alias = KeeperBoss(static_cast<int>(i) + 1);
            plan.gangName = KeeperGang(static_cast<int>(i) + 1);
            plan.keepsSpies = true;
            plan.covert = true;
        } else {
            // Node and session number together make each alias new: the first drifter calls as
            // "Drifter 13-1" and next as "Drifter 13-2", so every one of its sessions is a
            // different person.
            plan.alias = "Drifter " + std::to_string(i + 1) + "-" + std::to_string(n.sessions + 1);
            plan.mayDisband = true;
        }
        // Gives 1 to 4 turns. The seed moves on just below, so callers started one after another
        // differ: at seed 10 this one plays 3 turns and the next, at 11, plays 4.
        plan.turns = 1 + static_cast<int>(seed % 4);
        plan.spyTargets = kKeepers;
        plan.mailTo = keeperNames;
        plan.seed = ++seed * 2654435761u;
        plan.logPath = logOf(i);
        // One fixed moment for all callers, however late they started, so that the play winds down
        // after arrivals stop.
        plan.deadline = stopArrivals + 10;
        chain.alias = plan.alias;
        n.pid = kvstress::SpawnDoor(n.dir, chain, plan);
        n.started = kvstress::NowSeconds();
        ++n.sessions;
    };
    // The slot must lie above kKeepers, because the final check takes the keepers as never
    // removed.
    auto spawnPurge = [&](int slot) {
        kvstress::BotPlan plan;
        plan.alias = "The Sysop";
        plan.logPath = sysopLog;
        plan.deadline = kvstress::NowSeconds() + 10;
        kvtest::ChainValues chain;
        chain.alias = plan.alias;
        chain.securityLevel = 255;
        kvstress::AppendLog(sysopLog, "PURGE|" + std::to_string(slot));
        sysop.pid = kvstress::SpawnDoor(sysop.dir, chain, plan, {"/PURGE", std::to_string(slot)});
        sysop.started = kvstress::NowSeconds();
        ++purges;
    };
    // The sysop at the editors: one field of a gang that is never removed,
    // then three settings, each written while the callers save theirs.
    auto spawnEdit = [&] {
        kvstress::BotPlan plan;
        plan.alias = "The Sysop";
        plan.logPath = sysopLog;
        plan.deadline = kvstress::NowSeconds() + 10;
        plan.sysopEditor = true;
        // Three draws from the seed, in order: slot 1 to 12, key, value 0 to 49. Seed 25 gives
        // slot 2, then 26 gives 'F', then 27 gives the value 27.
        plan.editSlot = 1 + static_cast<int>(seed++ % kKeepers);
        plan.editKey = "DEF"[seed++ % 3];
        plan.editValue = static_cast<long>(seed++ % 50);
        // These settings follow the edit count, so each session writes a bank name not used
        // before, while weapons alternate 1, 2 and protection runs 0, 1, 2. The count goes up only
        // after all three are taken.
        plan.bankName = "Stress Bank " + std::to_string(edits + 1);
        plan.weaponsAnswer = 1 + edits % 2;
        plan.protectionTurns = edits % 3;
        kvtest::ChainValues chain;
        chain.alias = plan.alias;
        chain.securityLevel = 255;
        sysop.pid = kvstress::SpawnDoor(sysop.dir, chain, plan, {"/EDIT"});
        sysop.started = kvstress::NowSeconds();
        ++edits;
    };

    auto running = [&] {
        if (sysop.pid > 0) return true;
        return std::any_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.pid > 0; });
    };
    for (;;) {
        // One reading serves the whole pass. A session started in this pass has a start time no
        // earlier than this, so the watchdog below cannot take it for overdue.
        const double now = kvstress::NowSeconds();
        if (now < stopArrivals) {
            for (std::size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i].pid < 0) spawn(i);
            // There is one sysop process at a time, so purges and edits never overlap each other,
            // and the last edit logged is the last one made.
            if (sysop.pid < 0 && now >= nextPurge) {
                // Signed, so that an empty file gives -1 and not a huge number. With a count of 14
                // the purge picks slot 13 or 14; with 12 or less there is none to pick. Callers go
                // on playing, so the file may have changed by the time the purge runs.
                const std::int64_t count =
                    static_cast<std::int64_t>(kvtest::ReadFileBytes("KORVASH.DAT").size() / kv::kGangRecordSize) - 1;
                if (editNext) spawnEdit();
                else if (count > kKeepers)
                    spawnPurge(kKeepers + 1 + static_cast<int>(seed++ % static_cast<std::uint64_t>(count - kKeepers)));
                // Flips even when there was nothing to purge, so the next turn is an edit again.
                editNext = !editNext;
                nextPurge = now + 0.25;
            }
        } else if (!running()) {
            // Nothing new starts after the arrivals stop, so once no pid is left there is nothing
            // more to wait for.
            break;
        }

        int status = 0;
        pid_t pid;
        // Takes every child that has ended so far without blocking; 0 means the rest still run, -1
        // that there are none.
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            Node* owner = pid == sysop.pid ? &sysop : nullptr;
            for (Node& n : nodes)
                if (n.pid == pid) owner = &n;
            if (!owner) continue;
            // Frees the place; the next pass may start a new session in it.
            owner->pid = -1;
            ++out.sessions;
            if (WIFSIGNALED(status)) {
                out.badEnds.push_back(owner->dir + ": signal " + std::to_string(WTERMSIG(status)));
            } else if (const int code = WEXITSTATUS(status); code > 3) {
                // Exit codes 0 to 3 pass as ordinary ends; anything higher is kept with the node
                // it came from.
                out.badEnds.push_back(owner->dir + ": exit " + std::to_string(code));
            }
        }
        // The sysop and the callers go under the same watchdog. The pointers stay good because the
        // vector of nodes is never resized.
        for (Node* n : [&] {
                 std::vector<Node*> all{&sysop};
                 for (Node& x : nodes) all.push_back(&x);
                 return all;
             }()) {
            // Comes after the reaping, so a session that has already ended is not killed. The
            // blocking wait collects the killed child here, which keeps it out of the count of
            // sessions and bad ends above.
            if (n->pid > 0 && now - n->started > kSessionLimit) {
                ::kill(n->pid, SIGKILL);
                ::waitpid(n->pid, nullptr, 0);
                n->pid = -1;
                ++out.hung;
            }
        }
        ::usleep(2000);
    }
    const double elapsed = kvstress::NowSeconds() - start;
    std::printf("stress: %.1f s, %d sessions, %d purges, %d edit sessions\n", elapsed, out.sessions, purges, edits);

    Faults faults;
    for (int i = 0; i < out.hung; ++i) faults.Add("session that never ended", "");
    for (const auto& b : out.badEnds) faults.Add("session died", b);

    // What the callers reported.
    std::map<std::string, long long> given, received, used, hired;
    std::map<std::string, long long> reported, reportsRead;  // by attacker
    std::map<std::pair<int, char>, long> gangEdits;          // last value set
    std::map<std::string, std::string> configEdits;
    int gangEditCount = 0, configEditCount = 0;
    // Name and leader are kept as one pair in their exact spelling, so a record that joins one
    // caller's gang to another's leader is not found here.
    std::set<std::pair<std::string, std::string>> enrolled;
    std::map<std::string, int> posted;  // subject -> times posted
    std::set<std::string> read;
    int spyMoves = 0, moneyMoves = 0, disbands = 0;
    std::vector<std::string> logs{sysopLog};
    for (std::size_t i = 0; i < nodes.size(); ++i) logs.push_back(logOf(i));
    for (const auto& path : logs) {
        for (const auto& f : kvstress::ReadLog(path)) {
            // The first field names the event and the rest depend on it. Where a field count is
            // tested, a line with another count matches no case and is passed over.
            const std::string& kind = f[0];
            if (kind == "SPY" && f.size() == 4) {
                // Each transfer is entered twice: "SPY", A, B, 5 adds 5 to what A gave and 5 to
                // what B received.
                given[Upper(f[1])] += std::atoll(f[3].c_str());
                received[Upper(f[2])] += std::atoll(f[3].c_str());
                ++spyMoves;
            } else if ((kind == "SPYUSE" || kind == "SPYHIRE") && f.size() == 3) {
                (kind == "SPYUSE" ? used : hired)[Upper(f[1])] += std::atoll(f[2].c_str());
            } else if (kind == "REPORT" && f.size() == 2) {
                ++reported[Upper(f[1])];
            } else if (kind == "REPORTREAD" && f.size() == 2) {
                ++reportsRead[Upper(f[1])];
            } else if (kind == "EDITGANG" && f.size() == 4) {
                // Assignment, not a sum: a later edit of the same slot and key replaces the
                // earlier one, leaving the value the file should hold.
                gangEdits[{std::atoi(f[1].c_str()), f[2][0]}] = std::atol(f[3].c_str());
                ++gangEditCount;
            } else if (kind == "EDITCONFIG" && f.size() == 3) {
                configEdits[f[1]] = f[2];
                ++configEditCount;
            } else if (kind == "MONEY") {
                ++moneyMoves;
            } else if (kind == "ENROL" && f.size() == 3) {
                enrolled.insert({f[1], f[2]});
            } else if (kind == "POST" && f.size() == 3) {
                ++posted[f[1]];
            } else if (kind == "READ" && f.size() == 2) {
                read.insert(f[1]);
            } else if (kind == "DISBAND") {
                ++disbands;
            } else if (kind == "UNKNOWN") {
                faults.Add("a prompt the caller does not know", path + ": " + (f.size() > 1 ? f[1] : ""));
            } else if (kind == "FATAL" && f.size() == 3 && f[2] != "caller's time is up") {
                // A caller stopped by its own deadline is an expected end; any other fatal error
                // is a fault.
                faults.Add("fatal error in a session", path + ": " + f[1] + " " + f[2]);
            }
        }
    }
    std::printf(
        "stress: %d spy transfers, %d money transfers, %zu enrolments, %d disbands, %zu mails posted, %zu read\n",
        spyMoves, moneyMoves, enrolled.size(), disbands, posted.size(), read.size());
    long long spiesUsed = 0, spiesHired = 0, reports = 0;
    for (const auto& [gang, n] : used) spiesUsed += n;
    for (const auto& [gang, n] : hired) spiesHired += n;
    for (const auto& [gang, n] : reported) reports += n;
    std::printf(
        "stress: %lld spies used, %lld hired, %lld failed covert attempts reported, %d gang edits, %d setting edits\n",
        spiesUsed, spiesHired, reports, gangEditCount, configEditCount);
    // The sums below would also balance if nothing had happened, so the run must show that each
    // kind of activity took place.
    EXPECT_GT(spyMoves, 0);
    EXPECT_GT(spiesUsed, 0);
    EXPECT_GT(gangEditCount, 0);
    EXPECT_GT(configEditCount, 0);
    EXPECT_GT(enrolled.size(), 0u);
    EXPECT_GT(posted.size(), 0u);

    // The gang file.
    const std::string bytes = kvtest::ReadFileBytes("KORVASH.DAT");
    // Records have one fixed size, so any remainder means that a record was written only in part.
    if (bytes.size() % kv::kGangRecordSize != 0) faults.Add("torn gang file", std::to_string(bytes.size()) + " bytes");
    const std::vector<kv::GangRecord> final = kvtest::ReadGangFile();
    ASSERT_GE(final.size(), static_cast<std::size_t>(kKeepers));
    std::set<std::string> names;
    for (std::size_t i = 0; i < final.size(); ++i) {
        const kv::GangRecord& g = final[i];
        const int slot = static_cast<int>(i) + 1;
        const std::string where = "slot " + std::to_string(slot) + " " + g.gangName + " / " + g.leaderName;
        if (g.gangNumber != slot)
            faults.Add("gangNumber is not the slot", where + " number " + std::to_string(g.gangNumber));
        // The insert fails when the name is already there, and upper case makes the comparison
        // blind to case.
        if (!names.insert(Upper(g.gangName)).second) faults.Add("two gangs share a name", where);
        if (slot <= kKeepers) {
            if (g.gangName != KeeperGang(slot) || g.leaderName != KeeperBoss(slot))
                faults.Add("a gang that was never removed moved or was overwritten", where);
        } else if (!enrolled.count({g.gangName, g.leaderName})) {
            faults.Add("a gang nobody enrolled (name and leader mixed up)", where);
        }
        // Spies move by transfer, are used up by a successful spying or
        // bribe, and are hired: every gang holds what it started with plus
        // what it was given and hired minus what it gave and used.
        const std::string key = Upper(g.gangName);
        // A keeper given 30, giving 50, using 7 and hiring 4 should hold 1000 + 30 - 50 - 7 + 4 =
        // 977. A gang with no entry in a tally counts as 0 there, since the lookup creates a zero.
        const long long expected =
            (slot <= kKeepers ? kStartingSpies : 0) + received[key] - given[key] - used[key] + hired[key];
        if (g.spies != expected)
            faults.Add("spies do not add up with transfers, covert use and hiring",
                       where + ": holds " + std::to_string(g.spies) + ", expected " + std::to_string(expected));
        if (slot <= kKeepers) {
            // The sysop's last value of each edited field, else the start's.
            kv::GangRecord edited = g;
            // Copied because EditedField needs a record it may change. The index is good for the
            // starting list, as only keeper slots come here.
            kv::GangRecord atStart = gangs[i];
            for (const char field : {'D', 'E', 'F'}) {
                const auto set = gangEdits.find({slot, field});
                const long want = set != gangEdits.end() ? set->second : *EditedField(atStart, field);
                if (*EditedField(edited, field) != want)
                    faults.Add("a sysop's edit of a gang was lost", where + " key " + field + ": holds " +
                                                                        std::to_string(*EditedField(edited, field)) +
                                                                        ", set " + std::to_string(want));
            }
        }
    }

    // The mail file: every message posted and never shown is there once.
    const std::string mail = kvtest::FileExists("MAIL.KOR") ? kvtest::ReadFileBytes("MAIL.KOR") : "";
    if (mail.size() % kv::kMailRecordSize != 0) faults.Add("torn mail file", std::to_string(mail.size()) + " bytes");
    std::map<std::string, int> inFile;
    std::map<std::string, long long> reportsInFile;  // by attacker
    const std::set<std::string> keeperSet(keeperNames.begin(), keeperNames.end());
    // A partial record at the end is left out here; the size test above has already reported it.
    for (std::size_t at = 0; at + kv::kMailRecordSize <= mail.size(); at += kv::kMailRecordSize) {
        kv::MailBytes b{};
        std::copy(mail.begin() + static_cast<long>(at), mail.begin() + static_cast<long>(at + b.size()), b.begin());
        const kv::MailRecord m = kv::DecodeMail(b);
        // The game's own reports of failed covert attempts; bots aim those
        // only at gangs that are never removed.
        if (m.fromName == kv::covert::kReportFrom.substr(0, 40) && m.subject == kv::covert::kReportSubject) {
            const std::string attacker = ReportAttacker(m);
            if (attacker.empty() || !keeperSet.count(m.toName))
                faults.Add("a covert report that no failed attempt explains", m.toName + ": " + m.textLines[1]);
            ++reportsInFile[Upper(attacker)];
            // Reports have no posting in the callers' logs, so they must not reach the count
            // below, where they would pass for mail nobody posted.
            continue;
        }
        ++inFile[m.subject];
    }
    // Every reported failure is in the file once, or was shown and deleted.
    std::set<std::string> attackers;
    // Names come from all three tallies, so a report in the file that no caller logged is compared
    // too, against 0.
    for (const auto& [a, n] : reported) attackers.insert(a);
    for (const auto& [a, n] : reportsInFile) attackers.insert(a);
    for (const auto& [a, n] : reportsRead) attackers.insert(a);
    // Five failures reported, for instance, need three reports still in the file and two read.
    for (const auto& a : attackers)
        if (reported[a] != reportsInFile[a] + reportsRead[a])
            faults.Add("covert reports do not add up", a + ": " + std::to_string(reported[a]) + " reported, " +
                                                           std::to_string(reportsInFile[a]) + " in the file, " +
                                                           std::to_string(reportsRead[a]) + " read");
    for (const auto& [subject, times] : inFile) {
        if (!posted.count(subject)) faults.Add("mail nobody posted", subject);
        if (times > 1) faults.Add("mail stored twice", subject);
    }
    for (const auto& [subject, times] : posted) {
        // The subject is a message's only identity in these checks, so it has to be unique before
        // the counts mean anything.
        if (times != 1) faults.Add("a subject posted twice", subject);
        // Only unread mail must still be in the file. Looking up a missing subject adds a zero
        // entry to inFile, which is harmless as the loop runs over posted.
        if (!read.count(subject) && inFile[subject] != 1) faults.Add("unread mail lost", subject);
    }
    const std::string configBytes = kvtest::ReadFileBytes("CONFIG.KOR");
    EXPECT_EQ(configBytes.size(), kv::kConfigFileSize);
    // The callers' saves only add their food trades: the sysop's last
    // settings stand.
    const kv::ConfigRecord finalConfig = kvtest::ReadConfigFile();
    // Held as text because the logged edits are text, so one comparison serves all three settings.
    const std::map<std::string, std::string> settings{{"bankName", finalConfig.bankName},
                                                      {"specialWeaponsAllowed",
                                                       std::to_string(finalConfig.specialWeaponsAllowed)},
                                                      {"protectionTurns", std::to_string(finalConfig.protectionTurns)}};
    const std::map<std::string, std::string> initial{{"bankName", config.bankName},
                                                     {"specialWeaponsAllowed",
                                                      std::to_string(config.specialWeaponsAllowed)},
                                                     {"protectionTurns", std::to_string(config.protectionTurns)}};
    for (const auto& [field, value] : settings) {
        // The last logged edit wins; without one the value written before the run must still
        // stand.
        const std::string want = configEdits.count(field) ? configEdits[field] : initial.at(field);
        if (value != want) faults.Add("a sysop's setting was lost", field + ": holds " + value + ", set " + want);
    }
    // Comes last, so that faults from the sessions, logs and all three files are reported
    // together.
    faults.Report();
}

}  // namespace
