// SERVER.KOR: what a sysop writes, what is refused with its line, and which
// BBS a connection is taken to come from.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "door/data/server_file.h"
#include "door/formats/game_files.h"
#include "tests/support/game_dir.h"

namespace {

// Checks how SERVER.KOR is parsed, how a connection is matched to a BBS and how each BBS's slots
// are claimed. This sample text is parsed both by the test of the fields and by the table of
// callers, so a change to a port, secret or address range here changes what those callers should
// get. The slot test leaves the parser out: it builds its BBSes by hand and uses a second process
// to hold claims.
const char kFile[] =
    "# the BBSes of this game\r\n"
    "title=\"The Korvash League\"\r\n"
    "tag=XA name=\"Xanadu BBS\" port=5601   # by its tunnel's port\r\n"
    "\r\n"
    "tag=xb name=\"Bits # Bytes\" secret=\"s3cr #t\" from=127.0.0.0/8,::1\r\n"
    "tag=XC name=Corner port=5603 secret=both from=192.0.2.7 slots=250\r\n";

// The file the package installs refuses every call as it says, and each
// example its comments give reads as the comment beside it says.
TEST(ServerFile, TheStartersExamplesReadAsTheyAreMeant) {
    const std::string starter = kvtest::ReadFileBytes(KORVASH_DISPLAY_DIR "/../packaging/systemd/SERVER.KOR");
    const kv::ServerFileRead shipped = kv::ParseServerFile(starter);
    // The shipped file names no BBS outside its comments, so parsing it gives a fault and no file
    // until a sysop edits it.
    EXPECT_FALSE(shipped.file.has_value());
    EXPECT_NE(shipped.fault.find("no BBS is named"), std::string::npos) << shipped.fault;

    std::string examples;
    std::size_t at = 0;
    while (at < starter.size()) {
        std::size_t end = starter.find('\n', at);
        // A last line without a line end runs to the end of the text; at then moves past the size
        // and the loop stops.
        if (end == std::string::npos) end = starter.size();
        const std::string line = starter.substr(at, end - at);
        // A hash and three blanks mark an example. Cutting those four characters off turns it into
        // a live line, while prose comments, with fewer blanks, are left out.
        if (line.rfind("#   ", 0) == 0) examples += line.substr(4) + "\n";
        at = end + 1;
    }
    const kv::ServerFileRead r = kv::ParseServerFile(examples);
    ASSERT_TRUE(r.file.has_value()) << r.fault << "\n" << examples;
    EXPECT_EQ(r.file->title, "The Korvash League");
    struct Want {
        const char* tag;
        std::uint16_t port;
        bool secret;
        int slots;
    };
    // Port 0 stands for a BBS without port=, matching the value_or(0) below. XB is such a one and
    // is known by its secret instead.
    const Want wants[] = {{"XA", 5601, false, kv::kDefaultBbsSlots},
                          {"XB", 0, true, kv::kDefaultBbsSlots},
                          {"XC", 5602, false, 12}};
    ASSERT_EQ(r.file->bbses.size(), std::size(wants));
    for (std::size_t i = 0; i < std::size(wants); ++i) {
        SCOPED_TRACE(wants[i].tag);
        const kv::ServedBbs& b = r.file->bbses[i];
        EXPECT_EQ(b.tag, wants[i].tag);
        EXPECT_EQ(b.port.value_or(0), wants[i].port);
        EXPECT_EQ(b.secret.has_value(), wants[i].secret);
        EXPECT_EQ(b.slots, wants[i].slots);
    }
    // The range the starter's comment gives.
    EXPECT_NE(starter.find("(1 to " + std::to_string(kv::kBbsSlotsMax) + ",\n# " +
                           std::to_string(kv::kDefaultBbsSlots) + " when not given)"),
              std::string::npos);
}

TEST(ServerFile, ReadsWhatTheSysopWrites) {
    const kv::ServerFileRead r = kv::ParseServerFile(kFile);
    ASSERT_TRUE(r.file.has_value()) << r.fault;
    ASSERT_EQ(r.file->bbses.size(), 3U);
    const kv::ServedBbs& a = r.file->bbses[0];
    EXPECT_EQ(a.tag, "XA");
    EXPECT_EQ(a.name, "Xanadu BBS");
    EXPECT_EQ(a.port, 5601);
    EXPECT_FALSE(a.secret.has_value());
    EXPECT_EQ(a.line, 3);
    EXPECT_EQ(r.file->title, "The Korvash League");
    const kv::ServedBbs& b = r.file->bbses[1];
    // The file has "xb"; tags are stored in upper case, which also lets "xa" and "XA" be found as
    // duplicates.
    EXPECT_EQ(b.tag, "XB");
    // A hash inside quotes belongs to the value, while the one after port=5601 on XA's line starts
    // a comment.
    EXPECT_EQ(b.name, "Bits # Bytes");
    EXPECT_EQ(b.secret, "s3cr #t");
    EXPECT_EQ(b.from.size(), 2U);
    EXPECT_EQ(b.line, 5);
    EXPECT_EQ(a.slots, kv::kDefaultBbsSlots);
    EXPECT_EQ(r.file->bbses[2].slots, 250);
    // The title may be left out, and then stays unset instead of becoming an empty string.
    EXPECT_FALSE(kv::ParseServerFile("tag=XA name=A port=5601\n").file->title.has_value());
}

TEST(ServerFile, AMalformedFileNamesTheLineAndTheFault) {
    struct Case {
        std::string text;
        std::string fault;
    };
    const std::string ok = "tag=XA name=A port=5601\n";
    // Faults that belong to a line give its number. A file that names no BBS has no line to blame,
    // so that message goes without one. A duplicate gives both lines, the later one as the fault
    // and the earlier one as the place already taken.
    const Case cases[] = {
        {ok + "tag=XB name=B port=70000\n", "SERVER.KOR line 2: port 70000 is not a port (1 to 65535)"},
        {ok + "tag=XB name=B\n", "SERVER.KOR line 2: neither port= nor secret="},
        {"name=B port=1\n", "SERVER.KOR line 1: no tag="},
        {"tag=XB port=1\n", "SERVER.KOR line 1: no name="},
        {"tag=X-B name=B port=1\n",
         "SERVER.KOR line 1: the tag \"X-B\" holds a character other than a letter or digit"},
        {"tag=ABCDEFGHI name=B port=1\n", "SERVER.KOR line 1: the tag must be 1 to 8 letters or digits"},
        {ok + "tag=xa name=B secret=s\n", "SERVER.KOR line 2: tag XA is already on line 1"},
        {ok + "tag=XB name=B port=5601\n", "SERVER.KOR line 2: port 5601 is already on line 1"},
        {"tag=XB name=\"B port=1\n", "SERVER.KOR line 1: the quote after name= is not closed"},
        {"tag=XB name=B port=1 colour=red\n",
         "SERVER.KOR line 1: unknown key colour= (tag, name, port, secret, from, slots)"},
        {"tag=XB name=B port=1 port=2\n", "SERVER.KOR line 1: port= is given twice"},
        {"tag=XB name=B port=1 slots=0\n", "SERVER.KOR line 1: slots 0 is not a count of calls (1 to 250)"},
        {"tag=XB name=B port=1 slots=251\n", "SERVER.KOR line 1: slots 251 is not a count of calls (1 to 250)"},
        {"tag=XB name=B port=1 slots=four\n", "SERVER.KOR line 1: slots four is not a count of calls (1 to 250)"},
        {"tag=XB name=B port=1 slots=2 slots=3\n", "SERVER.KOR line 1: slots= is given twice"},
        {"tag=XB name=B port=1 from=10.0.0.0/33\n",
         "SERVER.KOR line 1: \"10.0.0.0/33\" is not an address or address/bits"},
        {"tag=XB name=B port=1 from=localhost\n", "SERVER.KOR line 1: \"localhost\" is not an address or address/bits"},
        {"tag=XB name=B port=1 tunnel\n", "SERVER.KOR line 1: \"tunnel\" is not key=value"},
        {"tag=XB name=B secret=\"\"\n", "SERVER.KOR line 1: the secret must be printable and not empty"},
        {"tag=XB name=B\x01 port=1\n", "SERVER.KOR line 1: a control character"},
        {"title=League\n" + ok + "title=Other\n", "SERVER.KOR line 3: title= is already on line 1"},
        {"title=League tag=XA\n", "SERVER.KOR line 1: title= stands on a line of its own"},
        {"tag=XA name=A port=5601 title=League\n", "SERVER.KOR line 1: title= stands on a line of its own"},
        {"title=\"\"\n" + ok, "SERVER.KOR line 1: the title must be 1 to 60 printable characters"},
        {"title=League\n", "SERVER.KOR: no BBS is named (a line like tag=XA name=\"Xanadu\" port=5601)"},
        {"# nothing yet\n\n", "SERVER.KOR: no BBS is named (a line like tag=XA name=\"Xanadu\" port=5601)"},
    };
    for (const Case& c : cases) {
        const kv::ServerFileRead r = kv::ParseServerFile(c.text);
        EXPECT_FALSE(r.file.has_value()) << c.text;
        EXPECT_EQ(r.fault, c.fault) << c.text;
    }
}

TEST(ServerFile, WhichBbsAConnectionComesFrom) {
    const kv::ServerFileRead r = kv::ParseServerFile(kFile);
    ASSERT_TRUE(r.file.has_value());
    struct Case {
        std::uint16_t port;
        const char* peer;
        const char* clientUser;
        const char* serverUser;
        const char* leader;  // accepted: the leader name; else nullptr
        const char* reason;
        const char* tag;  // the BBS the log names, "" for none
    };
    // XA is known by its port alone, so any client user will do there and a missing tag is filled
    // in. XB shows its secret as the client user, and XC must match port, secret and address
    // together. The byte 0xFF counts as a blank at the start of a name; its literal is split
    // because the letters of "Ace" would be read as more hex digits. The longest accepted name is
    // 4 + 26 + 10 = 40 characters with its tag, and one more is refused.
    const Case cases[] = {
        {5601, "127.0.0.1", "sysopace", "[XA]sysopace", "[XA]sysopace", "", "XA"},
        {5601, "127.0.0.1", "root", "doorguy", "[XA]doorguy", "", "XA"},
        {5601, "127.0.0.1", "", "[xa]Ace", "[XA]Ace", "", "XA"},
        {2323, "127.0.0.1", "s3cr #t", "[XB]Ace", "[XB]Ace", "", "XB"},
        {2323, "::1", "s3cr #t", "[xb]Ace", "[XB]Ace", "", "XB"},
        {5601, "127.0.0.1", "s3cr #t", "[XB]Ace", nullptr, "tag XB on port 5601, which is XA's", "XA"},
        {2323, "127.0.0.1", "x", "[XA]Ace", nullptr, "tag XA on port 2323, but XA connects on port 5601", "XA"},
        {2323, "127.0.0.1", "s3cr #T", "[XB]Ace", nullptr, "wrong secret", "XB"},
        {2323, "127.0.0.1", "s3cr #t ", "[XB]Ace", nullptr, "wrong secret", "XB"},
        {2323, "192.0.2.1", "s3cr #t", "[XB]Ace", nullptr, "address 192.0.2.1 is not in XB's from=", "XB"},
        {2323, "127.0.0.1", "s3cr #t", "[XZ]Ace", nullptr, "unknown BBS tag XZ", ""},
        {2323, "127.0.0.1", "s3cr #t", "Ace", nullptr, "no BBS tag, and port 2323 is no BBS's", ""},
        {2323, "127.0.0.1", "s3cr #t", "[XB", nullptr, "the server user has a '[' but no ']'", ""},
        {2323, "127.0.0.1", "s3cr #t", "[XB]", nullptr, "no player name after the tag", "XB"},
        {5601, "127.0.0.1", "", "[XA] Ace", nullptr, "the player name starts with a blank", "XA"},
        {5601, "127.0.0.1", "", " Ace", nullptr, "the player name starts with a blank", "XA"},
        {5601, "127.0.0.1", "",
         "[XA]\xff"
         "Ace",
         nullptr, "the player name starts with a blank", "XA"},
        {5601, "127.0.0.1", "", "[XA][XB]Ace", nullptr, "the player name starts with a second bracketed tag", "XA"},
        {2323, "127.0.0.1", "s3cr #t", "[XB][XB]Ace", nullptr, "the player name starts with a second bracketed tag",
         "XB"},
        {5601, "127.0.0.1", "", "[XA]Ace [XB]", "[XA]Ace [XB]", "", "XA"},
        {5601, "127.0.0.1", "", "[XA]\x82t\x82", "[XA]\x82t\x82", "", "XA"},
        {5603, "192.0.2.7", "both", "[XC]Ace", "[XC]Ace", "", "XC"},
        {5603, "192.0.2.7", "neither", "[XC]Ace", nullptr, "wrong secret", "XC"},
        {5603, "192.0.2.8", "both", "[XC]Ace", nullptr, "address 192.0.2.8 is not in XC's from=", "XC"},
        {5601, "127.0.0.1", "",
         "[XA]"
         "Abcdefghijklmnopqrstuvwxyz0123456789",
         "[XA]Abcdefghijklmnopqrstuvwxyz0123456789", "", "XA"},
        {5601, "127.0.0.1", "", "[XA]Abcdefghijklmnopqrstuvwxyz0123456789X", nullptr,
         "the name [XA]Abcdefghijklmnopqrstuvwxyz0123456789X is longer than the 40 characters a gang leader's name "
         "may have",
         "XA"},
    };
    for (const Case& c : cases) {
        const kv::ServerVerdict v = kv::JudgeCaller(*r.file, {c.port, c.peer, c.clientUser, c.serverUser});
        EXPECT_EQ(v.accepted, c.leader != nullptr) << c.serverUser << " on " << c.port;
        // A refused caller gets no leader name, so a name can't be used by mistake without looking
        // at accepted.
        EXPECT_EQ(v.leaderName, c.leader ? c.leader : "") << c.serverUser;
        EXPECT_EQ(v.reason, c.reason) << c.serverUser;
        // The BBS may be set on a refusal too, as with a wrong secret, and is unset when neither
        // tag nor port leads to one.
        EXPECT_EQ(v.bbs ? v.bbs->tag : "", c.tag) << c.serverUser;
        // The reason is meant for the log, so it must not repeat what the caller sent as a secret.
        // The search also catches near misses such as "s3cr #T".
        EXPECT_EQ(v.reason.find("s3cr"), std::string::npos);
    }
}

kv::ServedBbs Served(const char* tag, int slots) {
    kv::ServedBbs b;
    b.tag = tag;
    b.slots = slots;
    return b;
}

// A BBS's slots are counted across processes, one BBS's full slots keep no
// other's callers out, and a killed call's slot comes free.
TEST(ServerFile, SlotsHoldPerBbsAcrossProcessesAndDieWithTheirHolder) {
    kvtest::ScopedGameDir dir;
    // "A" and "AA" are made of the same byte, so a slot scheme that mixed up tags with a common
    // start would let one block the other.
    const kv::ServedBbs xa = Served("XA", 2), xb = Served("XB", 1), a = Served("A", 1), b = Served("AA", 1);
    // The child reports through this pipe once it has made its claims. Without it the parent might
    // claim first and find XA's slots still free.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::alarm(10);  // never outlives a test that failed before the kill
        // Both claims stay in scope through the endless pause, so the slots are held until the
        // kill and not given back by a destructor.
        auto one = kv::ClaimBbsSlot(xa);
        auto two = kv::ClaimBbsSlot(xa);
        // Sent as a letter because a failed gtest check in the child would not be counted in the
        // parent's process.
        const char done = one && two ? 'y' : 'n';
        // Leaves at once, so the child neither runs the destructor of the game directory it shares
        // with the parent nor goes on to the remaining tests.
        if (::write(ready[1], &done, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    char got = 0;
    pollfd p{ready[0], POLLIN, 0};
    // Waits at most five seconds, so a child that gets stuck fails the test instead of hanging it.
    // That is within the child's own ten-second alarm.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    EXPECT_EQ(got, 'y');

    // The child holds both of XA's two slots, so a third claim is refused even though this process
    // has made none.
    EXPECT_FALSE(kv::ClaimBbsSlot(xa).has_value());
    // Kept in a variable because a claim lasts as long as its object; a temporary would give the
    // slot back at the end of the statement.
    auto xbSlot = kv::ClaimBbsSlot(xb);
    EXPECT_TRUE(xbSlot.has_value());
    EXPECT_FALSE(kv::ClaimBbsSlot(xb).has_value());
    auto aSlot = kv::ClaimBbsSlot(a);
    EXPECT_TRUE(aSlot.has_value());
    EXPECT_TRUE(kv::ClaimBbsSlot(b).has_value());  // another tag's bytes, however alike

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The wait has returned, so the child is gone and both its slots are free. This claim is held
    // while the next line takes the second one.
    auto freed = kv::ClaimBbsSlot(xa);
    EXPECT_TRUE(freed.has_value());
    EXPECT_TRUE(kv::ClaimBbsSlot(xa).has_value());
    // Giving up a claim within the same process frees the slot as well, and XB's single slot can
    // be taken again at once.
    xbSlot.reset();
    EXPECT_TRUE(kv::ClaimBbsSlot(xb).has_value());
    // A claim leaves no bytes in the lock file, so a killed holder leaves no stale entry to clean
    // up.
    EXPECT_EQ(kvtest::ReadFileBytes(std::string(kv::kSlotLockName)), "");
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(ServerFile, SecretsAndRanges) {
    EXPECT_TRUE(kv::SameSecret("abc", "abc"));
    EXPECT_FALSE(kv::SameSecret("abc", "abd"));
    // The explicit length keeps the zero byte in the view. A comparison that stopped at it would
    // take these two for equal.
    EXPECT_FALSE(kv::SameSecret("abc", std::string_view("abc\0", 4)));
    EXPECT_FALSE(kv::SameSecret("", "a"));
    EXPECT_TRUE(kv::SameSecret("", ""));
    const auto r = kv::ParseAddressRange("10.1.0.0/16");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(kv::InRange(*r, "10.1.255.3"));
    EXPECT_FALSE(kv::InRange(*r, "10.2.0.1"));
    // An IPv4 address written in IPv6 form does not match an IPv4 range, and text that is no
    // address counts as outside it.
    EXPECT_FALSE(kv::InRange(*r, "::ffff:10.1.0.1"));
    EXPECT_FALSE(kv::InRange(*r, "garbage"));
    const auto six = kv::ParseAddressRange("2001:db8::/32");
    ASSERT_TRUE(six.has_value());
    EXPECT_TRUE(kv::InRange(*six, "2001:db8:ffff::1"));
    // The prefix covers the first two groups, and db8 and db9 differ in the last of its 32 bits.
    EXPECT_FALSE(kv::InRange(*six, "2001:db9::1"));
    // A prefix of 0 bits compares nothing, so an IPv4 address matches whatever its value.
    EXPECT_TRUE(kv::InRange(*kv::ParseAddressRange("0.0.0.0/0"), "203.0.113.9"));
}

}  // namespace
