// Several nodes on one game directory: locks held by other processes,
// saves that keep what other nodes wrote meanwhile, gangs that move under a
// playing caller, enrolments at the same moment, the sysop's settings.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/data/config_file.h"
#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/economy/economy.h"
#include "door/formats/codec.h"
#include "door/mail/mail.h"
#include "door/platform/locks.h"
#include "door/play/gang_screens.h"
#include "door/play/shared_files.h"
#include "door/session/player.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

using kv::GangRecord;
using kv::LockMode;

// Another node: a child process that holds a lock until it is killed, or
// lets go of it `releaseMs` after taking it.
class LockHolder {
public:
    LockHolder(std::string_view lockName, LockMode mode, int releaseMs = -1) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            auto lock = kv::FileLock::TryAcquire(lockName, mode);
            const char ok = lock ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            if (releaseMs >= 0) {
                ::usleep(static_cast<useconds_t>(releaseMs) * 1000);
                lock.reset();
            }
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(ok, 'y') << "the other node could not take " << lockName;
    }
    ~LockHolder() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t pid_ = -1;
};

class ScopedLockWait {
public:
    explicit ScopedLockWait(std::chrono::milliseconds wait) { kv::SetLockWaitBound(wait); }
    ~ScopedLockWait() { kv::SetLockWaitBound(kv::kDefaultLockWait); }
    ScopedLockWait(const ScopedLockWait&) = delete;
    ScopedLockWait& operator=(const ScopedLockWait&) = delete;
};

// Four gangs on file, as a caller's session has them after looking its gang up.
struct Game : ::testing::Test {
    kvtest::ScopedGameDir dir;
    Game() {
        std::vector<GangRecord> gangs;
        for (const char* name : {"Red Dogs", "Blue Cats", "Night Owls", "Iron Rats"}) {
            GangRecord g = kvtest::NewGang(name, std::string(name) + " Boss");
            g.cash = 1000;
            g.grunts = 100;
            g.headquarters = 50;
            gangs.push_back(g);
        }
        kvtest::WriteGangFile(gangs);
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
    }
    // A caller playing gang `slot`, loaded as the door loads it.
    static void Play(kvtest::TestSession& t, const std::string& leader) {
        t.s.drop.callerName = leader;
        kv::FindOrEnrolGang(t.s);
    }
    static GangRecord Stored(std::size_t slot) { return kvtest::ReadGangFile().at(slot - 1); }
};

TEST_F(Game, ALockHeldByAnotherNodeMakesTheStepWaitTheBoundThenRefuseWithoutWriting) {
    struct Case {
        const char* what;
        std::string_view lock;
        const char* file;
        std::function<void(kvtest::TestSession&)> step;
    };
    const Case cases[] = {
        {"attack", kv::kGangLockName, "KORVASH.DAT",
         [](kvtest::TestSession& t) {
             t.s.rivalGang.grunts -= 5;
             EXPECT_FALSE(kv::WriteRival(t.s));
         }},
        {"mail", kv::kMailLockName, "MAIL.KOR",
         [](kvtest::TestSession& t) {
             kv::MailRecord m;
             m.toName = "Blue Cats";
             kv::PostMail(t.s, m);
         }},
        {"bulletin", kv::kBulletinLockName, "KORSCORE.ANS", [](kvtest::TestSession& t) { kv::WriteScoreFiles(t.s); }},
    };
    kvtest::WriteFileBytes("MAIL.KOR", "");
    kvtest::WriteFileBytes("KORSCORE.ANS", "old bulletin");
    const ScopedLockWait wait(std::chrono::milliseconds(300));
    for (const Case& c : cases) {
        kvtest::TestSession t;
        Play(t, "Red Dogs Boss");
        kv::LoadConfig(t.s);
        ASSERT_TRUE(kv::ReadRival(t.s, 2));
        t.s.currentGang.cash += 77;
        const std::string before = kvtest::ReadFileBytes(c.file);
        t.io.remoteOut.clear();
        LockHolder other(c.lock, LockMode::Exclusive);
        const auto start = std::chrono::steady_clock::now();
        c.step(t);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(300)) << c.what;
        EXPECT_LT(waited, std::chrono::milliseconds(3000)) << c.what;
        EXPECT_NE(t.Seen().find(kv::kLockBusyMessage), std::string::npos) << c.what;
        EXPECT_EQ(kvtest::ReadFileBytes(c.file), before) << c.what;
    }
}

// The caller's own saves are never given up while the caller is there: each
// wait that ends without the lock is told, and the save lands once the other
// node lets go.
TEST_F(Game, ASaveWhoseFileIsBusyIsToldAndTriedAgainUntilItLands) {
    struct Case {
        const char* what;
        std::string_view lock;
        std::function<void(kvtest::TestSession&)> step;
        std::function<bool()> landed;
    };
    const Case cases[] = {
        {"save", kv::kGangLockName,
         [](kvtest::TestSession& t) {
             t.s.currentGang.cash += 77;
             kv::RescoreAndSave(t.s);
         },
         [] { return Stored(1).cash == 1077; }},
        {"config", kv::kConfigLockName,
         [](kvtest::TestSession& t) {
             t.s.config.foodAvailable -= 10;
             kv::SaveConfig(t.s);
         },
         [] { return kvtest::ReadConfigFile().foodAvailable == kvtest::DefaultConfig().foodAvailable - 10; }},
    };
    const ScopedLockWait wait(std::chrono::milliseconds(200));
    for (const Case& c : cases) {
        kvtest::TestSession t;
        Play(t, "Red Dogs Boss");
        kv::LoadConfig(t.s);
        t.io.remoteOut.clear();
        const LockHolder other(c.lock, LockMode::Exclusive, 700);
        c.step(t);
        EXPECT_TRUE(c.landed()) << c.what;
        const std::string seen = t.Seen();
        std::size_t told = 0;
        for (std::size_t at = seen.find(kv::kSaveWaitMessage); at != std::string::npos;
             at = seen.find(kv::kSaveWaitMessage, at + 1))
            ++told;
        EXPECT_GE(told, 2u) << c.what << ": " << seen;
        EXPECT_EQ(seen.find(kv::kLockBusyMessage), std::string::npos) << c.what;
    }
}

// Two rewrites waiting for a third to finish, the second of them scanned
// after a save the first did not see: whichever gets to write first, the
// files end up holding the save (an older scan never goes over a newer one).
// Let go at 330 ms, the newer waiter is mostly first in the queue (each
// waiter rejoins it at every 100 ms tick of its wait).
TEST_F(Game, AnOlderScanNeverReplacesANewerBulletin) {
    const kv::ConfigRecord config = kvtest::ReadConfigFile();
    const auto rewrite = [&] {
        return kv::RewriteScoreFiles(config, "", "", [] { return kv::TimeOfDay{2026, 12, 22, 12, 0, 0, 0}; }).outcome;
    };
    auto gangs = kvtest::ReadGangFile();
    for (int round = 0; round < 6; ++round) {
        // A rewrite in flight on another node: its lock (byte 0) held 330 ms.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writing = ::fork();
        if (writing == 0) {
            auto held = kv::FileLock::AcquireByte(kv::kBulletinLockName, LockMode::Exclusive, 0);
            if (!held || ::write(ready[1], "y", 1) != 1) ::_exit(2);
            ::usleep(330 * 1000);
            ::_exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        const pid_t older = ::fork();
        if (older == 0) ::_exit(rewrite() == kv::FileOutcome::Ok ? 0 : 3);
        ::usleep(150 * 1000);  // its scan is done; it waits for the lock
        gangs[0].score = 1000 + round;
        kvtest::WriteGangFile(gangs);
        EXPECT_EQ(rewrite(), kv::FileOutcome::Ok);
        int status = 0;
        ASSERT_EQ(::waitpid(older, &status, 0), older);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ::waitpid(writing, nullptr, 0);
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), kv::BuildScoreBulletin(kvtest::ReadGangFile())) << round;
    }
}

// A rewrite on another node in the middle of writing: it holds the
// rewrite's lock (byte 0 of KORSCORE.LCK) until a byte comes on
// `releaseFd` (10 s at most), then exits.
pid_t HoldRewriteLock(int releaseFd) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto held = kv::FileLock::AcquireByte(kv::kBulletinLockName, LockMode::Exclusive, 0);
        if (!held || ::write(ready[1], "y", 1) != 1) ::_exit(2);
        pollfd p{releaseFd, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 10000) == 1 && ::read(releaseFd, &c, 1) == 1) ::_exit(0);
        ::_exit(3);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
}

// Another node's rewrite comes after this one's read of the gangs, while
// this one builds its text (the clock is read then). One only numbered,
// not through its read, may yet give up: this one writes. One through its
// read that goes on to write gets the files to itself; one through its read
// that then dies, or gives up on a busy rewrite lock, leaves them to this
// one, which writes once that one is gone. Either way every save this one
// read is in the files when both are done.
TEST_F(Game, ARewriteLeavesTheFilesOnlyToALaterOneThatWritesThem) {
    enum class Later { OnlyNumbered, WritesItsFiles, KilledAfterItsRead, FindsTheLockBusy };
    const kv::ConfigRecord config = kvtest::ReadConfigFile();
    const kv::TimeOfDay noon{2026, 12, 22, 12, 0, 0, 0};
    const ScopedLockWait wait(std::chrono::milliseconds(400));
    for (const Later later :
         {Later::OnlyNumbered, Later::WritesItsFiles, Later::KilledAfterItsRead, Later::FindsTheLockBusy}) {
        SCOPED_TRACE(static_cast<int>(later));
        kvtest::WriteFileBytes("KORSCORE.ANS", "old");
        auto gangs = kvtest::ReadGangFile();
        gangs[0].score += 1000;  // saved before this one reads
        kvtest::WriteGangFile(gangs);
        const std::string mine = kv::BuildScoreBulletin(gangs);
        gangs[1].score += 1000;  // saved after it, before the later one reads
        const std::string theirs = kv::BuildScoreBulletin(gangs);
        pid_t writer = -1;
        pid_t other = -1;
        int gaveUp[2];
        ASSERT_EQ(::pipe(gaveUp), 0);
        const auto result = kv::RewriteScoreFiles(config, "", "", [&] {
            kvtest::WriteGangFile(gangs);
            if (later == Later::OnlyNumbered) {
                const int fd = ::open(kv::kBulletinLockName.data(), O_RDWR);
                std::uint8_t b[8] = {};
                EXPECT_EQ(::pread(fd, b, sizeof b, 0), 8);
                kv::codec::PutU64(b, 0, kv::codec::GetU64(b, 0) + 1);
                EXPECT_EQ(::pwrite(fd, b, sizeof b, 0), 8);
                ::close(fd);
                return noon;
            }
            // A rewrite on another node holds the rewrite's lock until the
            // later one has given up on it.
            if (later == Later::FindsTheLockBusy) writer = HoldRewriteLock(gaveUp[0]);
            int read[2];
            EXPECT_EQ(::pipe(read), 0);
            other = ::fork();
            if (other == 0) {
                const auto r = kv::RewriteScoreFiles(config, "", "", [&] {
                    if (::write(read[1], "r", 1) != 1) ::_exit(2);
                    if (later == Later::KilledAfterItsRead) ::raise(SIGKILL);
                    if (later == Later::WritesItsFiles) ::usleep(200 * 1000);
                    return noon;
                });
                if (::write(gaveUp[1], "g", 1) != 1) ::_exit(2);
                ::_exit(r.outcome == kv::FileOutcome::Ok ? 0 : 3);
            }
            char c = 0;
            EXPECT_EQ(::read(read[0], &c, 1), 1);
            ::close(read[0]);
            ::close(read[1]);
            return noon;
        });
        EXPECT_EQ(result.outcome, kv::FileOutcome::Ok);
        if (other > 0) {
            int status = 0;
            ASSERT_EQ(::waitpid(other, &status, 0), other);
            if (later == Later::KilledAfterItsRead) EXPECT_TRUE(WIFSIGNALED(status));
            else EXPECT_EQ(WEXITSTATUS(status), later == Later::WritesItsFiles ? 0 : 3);
        }
        if (writer > 0) {
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, 0), writer);
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        ::close(gaveUp[0]);
        ::close(gaveUp[1]);
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), later == Later::WritesItsFiles ? theirs : mine);
    }
}

TEST_F(Game, ReadersShareTheGangFileWithAnotherReader) {
    LockHolder reader(kv::kGangLockName, LockMode::Shared);
    kvtest::TestSession t;
    kv::WriteScoreFiles(t.s);
    EXPECT_EQ(t.Seen().find(kv::kLockBusyMessage), std::string::npos);
    EXPECT_TRUE(kvtest::FileExists("KORSCORE.ANS"));
}

// What an attacker did to a playing caller's gang survives that caller's
// save, and what the caller did meanwhile survives the attacker's write.
TEST_F(Game, AnAttackAndThePlayingCallersSaveBothLand) {
    const std::vector<GangRecord> start = kvtest::ReadGangFile();
    const GangRecord original = start[1];
    for (const bool attackFirst : {true, false}) {
        kvtest::WriteGangFile(start);
        kvtest::TestSession victim;
        Play(victim, "Blue Cats Boss");
        kvtest::TestSession attacker;
        Play(attacker, "Red Dogs Boss");
        ASSERT_TRUE(kv::ReadRival(attacker.s, 2));
        attacker.s.rivalGang.grunts -= 7;
        attacker.s.rivalGang.headquarters -= 3;
        victim.s.currentGang.grunts += 5;
        victim.s.currentGang.cash -= 50;
        victim.s.currentGang.turnsLeft -= 1;
        if (attackFirst) {
            ASSERT_TRUE(kv::WriteRival(attacker.s));
            kv::RescoreAndSave(victim.s);
        } else {
            kv::RescoreAndSave(victim.s);
            ASSERT_TRUE(kv::WriteRival(attacker.s));
        }
        const GangRecord stored = Stored(2);
        EXPECT_EQ(stored.grunts, original.grunts - 7 + 5) << attackFirst;
        EXPECT_EQ(stored.headquarters, original.headquarters - 3) << attackFirst;
        EXPECT_EQ(stored.cash, original.cash - 50) << attackFirst;
        EXPECT_EQ(stored.turnsLeft, original.turnsLeft - 1) << attackFirst;
        if (attackFirst) {
            // The caller sees what was written, scored from the merged holdings.
            EXPECT_EQ(victim.s.currentGang, stored);
            EXPECT_EQ(stored.score, kv::ComputeScore(stored));
        }
    }
}

TEST_F(Game, AGiftToAPlayingCallerSurvivesThatCallersSave) {
    const GangRecord giverBefore = Stored(1);
    const GangRecord takerBefore = Stored(2);
    kvtest::TestSession taker;
    Play(taker, "Blue Cats Boss");
    kvtest::TestSession giver;
    Play(giver, "Red Dogs Boss");
    giver.io.remoteIn = "22\r500\r";
    kv::TransferMenu(giver.s);
    taker.s.currentGang.cash += 100;
    kv::SaveGang(taker.s);
    EXPECT_EQ(Stored(1).cash, giverBefore.cash - 500);
    EXPECT_EQ(Stored(2).cash, takerBefore.cash + 500 + 100);
    EXPECT_EQ(taker.s.currentGang.cash, takerBefore.cash + 600);
    // And the giver's own later save does not take the gift back.
    kv::SaveGang(giver.s);
    EXPECT_EQ(Stored(1).cash, giverBefore.cash - 500);
    EXPECT_EQ(Stored(2).cash, takerBefore.cash + 600);
}

TEST_F(Game, APurgeWhileACallerPlaysMovesItsSaveOrEndsItsSession) {
    kvtest::TestSession t;
    Play(t, "Night Owls Boss");
    ASSERT_EQ(t.s.currentGang.gangNumber, 3);
    kv::CompactGangFile(2);
    t.s.currentGang.cash = 4321;
    kv::SaveGang(t.s);
    std::vector<GangRecord> gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 3u);
    EXPECT_EQ(gangs[1].gangName, "Night Owls");
    EXPECT_EQ(gangs[1].gangNumber, 2);
    EXPECT_EQ(gangs[1].cash, 4321);
    EXPECT_EQ(gangs[2].gangName, "Iron Rats");
    EXPECT_EQ(gangs[2].cash, 1000);
    EXPECT_EQ(t.s.currentGang.gangNumber, 2);

    // Purged itself: nothing of it is written over the gang now in its slot.
    kv::CompactGangFile(2);
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    t.s.currentGang.cash = 1;
    t.io.remoteIn = "\r";
    try {
        kv::RescoreAndSave(t.s);
        FAIL() << "saved a purged gang";
    } catch (const kv::EndOfRun& e) {
        EXPECT_EQ(e.code, 1);
    }
    const std::size_t told = t.Seen().find("Your Gang is no longer in the game file");
    ASSERT_NE(told, std::string::npos);
    EXPECT_NE(t.Seen().find("> To Continue:", told), std::string::npos) << "the ending waits for Enter";
    EXPECT_EQ(t.io.remotePos, 1u);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
}

TEST_F(Game, DisbandingAfterAPurgeRemovesTheCallersOwnGang) {
    kvtest::TestSession t;
    Play(t, "Iron Rats Boss");
    kv::CompactGangFile(1);
    t.io.remoteIn = "y\r";
    EXPECT_THROW(kv::DisbandGang(t.s), kv::EndOfRun);
    const std::vector<GangRecord> gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 2u);
    EXPECT_EQ(gangs[0].gangName, "Blue Cats");
    EXPECT_EQ(gangs[1].gangName, "Night Owls");
    EXPECT_EQ(gangs[1].gangNumber, 2);
}

TEST_F(Game, CallersEnrollingAtOnceNeverShareASlotOrAName) {
    // Six callers, two for each of three names, released at the same moment.
    const std::vector<std::string> names = {"Gold Fist", "Gold Fist", "Rust Crew",
                                            "Rust Crew", "Jade Ring", "Jade Ring"};
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) ::_exit(3);
            int code = 0;
            try {
                kvtest::TestSession t;
                t.s.config = kvtest::DefaultConfig();
                t.s.drop.callerName = "Caller " + std::to_string(i);
                // One attempt at the name, then Enter at the welcome pause; a
                // refused name asks again and the script runs out.
                t.io.remoteIn = "y" + names[i] + "\ry\r";
                kv::FindOrEnrolGang(t.s);
            } catch (const kv::FatalIoError&) {
                code = 1;
            } catch (const kv::EndOfRun&) {
                code = 1;
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    int enrolled = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2);
        if (WEXITSTATUS(status) == 0) ++enrolled;
    }
    EXPECT_EQ(enrolled, 3);
    const std::vector<GangRecord> gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 4u + 3u);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < gangs.size(); ++i) {
        EXPECT_EQ(gangs[i].gangNumber, static_cast<std::int16_t>(i + 1));
        EXPECT_TRUE(seen.insert(gangs[i].gangName).second) << gangs[i].gangName;
    }
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT").size(), kv::kGangRecordSize * 8);
}

TEST_F(Game, TheSysopsSettingsSurviveAPlayingCallersSaveAndTheFoodDeltaIsApplied) {
    kvtest::TestSession caller;
    kv::LoadConfig(caller.s);
    const std::int32_t food = caller.s.config.foodAvailable;

    kvtest::TestSession sysop;
    kv::LoadConfig(sysop.s);
    sysop.s.config.turnsPerDay = 42;
    sysop.s.config.bankName = "Second National";
    ASSERT_TRUE(kv::SaveConfigEdits(sysop.s));
    kvtest::TestSession other;  // another caller sells 100 units meanwhile
    kv::LoadConfig(other.s);
    other.s.config.foodAvailable += 100;
    kv::SaveConfig(other.s);

    caller.s.config.foodAvailable -= 30;  // this caller bought 30
    kv::SaveConfig(caller.s);
    const kv::ConfigRecord stored = kvtest::ReadConfigFile();
    EXPECT_EQ(stored.turnsPerDay, 42);
    EXPECT_EQ(stored.bankName, "Second National");
    EXPECT_EQ(stored.foodAvailable, food + 100 - 30);
    EXPECT_EQ(caller.s.config, stored);
}

TEST_F(Game, LeftoversAreRemovedUnlessTheirFileIsMidRewriteOnAnotherNode) {
    const char* leftovers[] = {"KOR2.DAT", "MAIL.TMP", "KORSCORE.ANS.4242.new", "KORSCORE.TXT.77.new",
                               "KORSCORE.HTM.5.new"};
    for (const char* name : leftovers) kvtest::WriteFileBytes(name, "half");
    kvtest::WriteFileBytes("KORSCORE.ANS", "the bulletin");
    {
        LockHolder compacting(kv::kGangLockName, LockMode::Exclusive);
        kv::RemoveLeftoverFiles();
        EXPECT_TRUE(kvtest::FileExists("KOR2.DAT"));
        EXPECT_FALSE(kvtest::FileExists("MAIL.TMP"));
        EXPECT_FALSE(kvtest::FileExists("KORSCORE.ANS.4242.new"));
        EXPECT_FALSE(kvtest::FileExists("KORSCORE.TXT.77.new"));
        EXPECT_FALSE(kvtest::FileExists("KORSCORE.HTM.5.new"));
    }
    kv::RemoveLeftoverFiles();
    EXPECT_FALSE(kvtest::FileExists("KOR2.DAT"));
    EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), "the bulletin");
}

constexpr const char* kInPlay = "Your gang is already being played on another node - try again later.";

// The door as a BBS host starts it, for the caller of `chainPath`.
kvtest::PtyOptions Caller(const std::string& dir, const std::string& chainPath) {
    return kvtest::PtyOptions().Dir(dir).Env({"KORVASH_DROPFILE=" + chainPath, "KORVASH_LOCK_WAIT_MS=200"});
}

std::string ChainFor(const std::string& dir, const std::string& file, const std::string& alias) {
    kvtest::ChainValues v;
    v.alias = alias;
    const std::string path = dir + "/" + file;
    kvtest::WriteFileBytes(path, kvtest::ChainText(v));
    return path;
}

// Two real door processes: a second call for a gang in play is turned away
// with nothing changed; the claim follows the gang (not its slot) across
// another node's purge, and dies with the process that held it.
TEST_F(Game, OneGangIsPlayedOnOneNodeAtATime) {
    const std::string owls = ChainFor(dir.path(), "OWLS.TXT", "Night Owls Boss");
    const std::string rats = ChainFor(dir.path(), "RATS.TXT", "Iron Rats Boss");
    auto first = std::make_unique<kvtest::PtySession>(Caller(dir.path(), owls));
    ASSERT_TRUE(first->WaitFor("View the ANSI Screen? "));

    const auto turnedAway = [&](const char* when) {
        const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
        kvtest::PtySession second(Caller(dir.path(), owls));
        // The refusal stays on the screen until the caller presses Enter.
        EXPECT_TRUE(second.WaitFor("> To Continue:")) << when << ": " << second.Output();
        second.Drain(200);
        EXPECT_EQ(::waitpid(second.pid(), nullptr, WNOHANG), 0) << when << ": ended before Enter";
        second.Send("\r");
        EXPECT_EQ(second.WaitExit(), 1) << when;
        EXPECT_NE(second.Output().find(kInPlay), std::string::npos) << when << ": " << second.Output();
        EXPECT_EQ(second.Output().find("View the ANSI"), std::string::npos) << when;
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before) << when;
    };
    turnedAway("while the first call plays");

    kv::CompactGangFile(1);  // another node's purge: Night Owls move to slot 2, Iron Rats to 3
    turnedAway("after the purge");
    {
        kvtest::PtySession other(Caller(dir.path(), rats));
        EXPECT_TRUE(other.WaitFor("View the ANSI Screen? ")) << "the gang now in the old slot is free";
    }

    first->Signal(SIGKILL);
    EXPECT_EQ(first->WaitExit(), 128 + SIGKILL);
    first.reset();
    kvtest::PtySession again(Caller(dir.path(), owls));
    EXPECT_TRUE(again.WaitFor("View the ANSI Screen? ")) << "a killed node leaves no claim behind";
}

// The save on leaving, with the gang file held by another node past the
// wait: the caller is told, the door keeps trying, and the gang is saved
// (exit 0) the moment the other node lets go. If the line drops while it
// waits, the door ends with a code of its own and a line on standard error,
// and nothing on file claims the visit.
TEST_F(Game, TheSaveOnLeavingWaitsForABusyGangFileAsLongAsTheLineStaysUp) {
    auto gangs = kvtest::ReadGangFile();
    gangs[2].turnsLeft = 0;  // a new day's turns on entry, stored only by the save
    for (const bool hangUp : {false, true}) {
        kvtest::WriteGangFile(gangs);
        const std::string owls = ChainFor(dir.path(), "OWLS.TXT", "Night Owls Boss");
        const std::string errPath = dir.path() + "/stderr.txt";
        kvtest::PtySession p(Caller(dir.path(), owls).StderrTo(errPath));
        ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
        p.Send("n");
        ASSERT_TRUE(p.WaitFor("-* "));
        const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
        auto other = std::make_unique<LockHolder>(kv::kGangLockName, LockMode::Exclusive);
        p.Send("0");
        ASSERT_TRUE(p.WaitFor(kv::kSaveWaitMessage, 3000)) << p.Output();
        ASSERT_TRUE(p.WaitFor(kv::kSaveWaitMessage, 3000)) << "told again, still trying";
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
        if (hangUp) {
            p.Hangup();
            EXPECT_EQ(p.WaitExit(), kv::kErrNotSaved);
            other.reset();
            EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
            const std::string err = kvtest::ReadFileBytes(errPath);
            EXPECT_NE(err.find("korvash: not saved: the line dropped while KORVASH.DAT was busy on another node; the "
                               "gang's changes since its last save are lost"),
                      std::string::npos)
                << err;
        } else {
            other.reset();
            EXPECT_EQ(p.WaitExit(), 0) << p.Output();
            EXPECT_EQ(Stored(3).turnsLeft, kvtest::DefaultConfig().turnsPerDay);
            EXPECT_EQ(p.Output().find(kv::kLockBusyMessage), std::string::npos);
        }
    }
}

// The same gang loaded twice (as two nodes would without the claim): each
// gift and each sale is checked against what is stored when it is written.
TEST_F(Game, GiftsAndSalesAreCheckedAgainstWhatIsStored) {
    const GangRecord giverBefore = Stored(1);
    const GangRecord takerBefore = Stored(2);
    kvtest::TestSession a, b;
    Play(a, "Red Dogs Boss");
    Play(b, "Red Dogs Boss");
    a.io.remoteIn = "32\r100";
    kv::TransferMenu(a.s);
    b.io.remoteIn = "32\r100Q";
    kv::TransferMenu(b.s);
    EXPECT_NE(b.Seen().find("You no longer have that much to give - nothing was changed."), std::string::npos);
    EXPECT_EQ(Stored(1).food, 0);
    EXPECT_EQ(Stored(2).food, takerBefore.food + 100);
    EXPECT_EQ(b.s.currentGang.food, 100) << "the refused gift is given back";
    kv::SaveGang(b.s);
    EXPECT_EQ(Stored(1).food, 0);

    auto gangs = kvtest::ReadGangFile();
    gangs[0] = giverBefore;
    kvtest::WriteGangFile(gangs);
    kvtest::TestSession c, d;
    Play(c, "Red Dogs Boss");
    Play(d, "Red Dogs Boss");
    kv::LoadConfig(c.s);
    kv::LoadConfig(d.s);
    c.io.remoteIn = "S\r";
    kv::FoodVendor(c.s);
    d.io.remoteIn = "S\rQ";
    kv::FoodVendor(d.s);
    EXPECT_NE(d.Seen().find("You no longer have that much food - nothing was changed."), std::string::npos);
    EXPECT_EQ(d.s.currentGang.food, 100);
    EXPECT_EQ(d.s.currentGang.cash, giverBefore.cash);
    EXPECT_EQ(Stored(1).food, 0);
    EXPECT_EQ(Stored(1).cash, giverBefore.cash + 100);
    kv::SaveGang(c.s);
    kv::SaveGang(d.s);
    EXPECT_EQ(Stored(1).food, 0);
    EXPECT_EQ(Stored(1).cash, giverBefore.cash + 100);
}

// Food at the 32-bit limit: a gift past it is refused with nothing changed,
// and a save that would carry the food past it, or below none, stops there.
TEST_F(Game, FoodStaysWithinNoneAndTheLargestCount) {
    auto gangs = kvtest::ReadGangFile();
    gangs[1].food = 2147483600;
    kvtest::WriteGangFile(gangs);
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    kvtest::TestSession giver;
    Play(giver, "Red Dogs Boss");
    giver.io.remoteIn = "32\r100Q";
    kv::TransferMenu(giver.s);
    EXPECT_NE(giver.Seen().find("That Gang can't hold that much food - nothing was changed."), std::string::npos);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    EXPECT_EQ(giver.s.currentGang.food, 100);

    kvtest::TestSession taker;
    Play(taker, "Blue Cats Boss");
    giver.io.remoteIn = "32\r40\r";  // fits: 2147483640
    giver.io.remotePos = 0;
    kv::TransferMenu(giver.s);
    ASSERT_EQ(Stored(2).food, 2147483640);
    taker.s.currentGang.food += 30;  // earned while the gift arrived
    kv::SaveGang(taker.s);
    EXPECT_EQ(Stored(2).food, 2147483647);

    kvtest::TestSession a, b;  // both feed all of one gang's food
    Play(a, "Night Owls Boss");
    Play(b, "Night Owls Boss");
    a.s.currentGang.food = 0;
    b.s.currentGang.food = 0;
    kv::SaveGang(a.s);
    kv::SaveGang(b.s);
    EXPECT_EQ(Stored(3).food, 0);
}

}  // namespace
