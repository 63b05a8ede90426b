/*
 * Checks the mail file from its byte layout up to several processes using it at once. Messages are
 * posted to MAIL.KOR as fixed-size records, and reading shows the caller's own ones, removes them
 * and keeps the others. The Mailbox fixture supplies a game directory and a session playing Red
 * Dogs; answers are queued in remoteIn before a call, because the call runs the whole dialogue.
 * Results are read from the screen text and from StoredMail, which decodes the file itself.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "door/mail/mail.h"
#include "tests/support/fake_channels.h"

namespace {

// Only the first line varies, and the tests use it as a tag to recognise a message on the screen
// and in the file.
kv::MailRecord Mail(const std::string& to, const std::string& firstLine) {
    return kv::MailRecord{to, "Sender", "Subject", {firstLine, "", "", ""}};
}

std::vector<kv::MailRecord> StoredMail() {
    const std::string bytes = kvtest::ReadFileBytes("MAIL.KOR");
    // This check records a failure but does not stop, so the loop below has its own bound and
    // leaves out an incomplete last record.
    EXPECT_EQ(bytes.size() % kv::kMailRecordSize, 0u);
    std::vector<kv::MailRecord> out;
    for (std::size_t at = 0; at + kv::kMailRecordSize <= bytes.size(); at += kv::kMailRecordSize) {
        kv::MailBytes b{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), b.size(), b.begin());
        out.push_back(kv::DecodeMail(b));
    }
    return out;
}

struct Mailbox : ::testing::Test {
    // Declared before the session so that it is built first and destroyed last; the session lives
    // wholly inside the game directory.
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t{false, false};
    void SetUp() override { t.s.currentGang.gangName = "Red Dogs"; }
};

TEST(MailRecord, FieldsSitAtTheirOffsetsAndAreCutToTheirRoom) {
    const kv::MailRecord m{std::string(45, 't'), "From", std::string(80, 's'), {"one", "two", "", "four"}};
    const kv::MailBytes b = kv::EncodeMail(m);
    // Each text is a length byte followed by its full room, so the offsets add up: 0 + 41 = 41 and
    // 82 for rooms of 40, then 153, 224, 295 and 366 in steps of 71 for rooms of 70.
    const std::pair<std::size_t, std::string> fields[] = {
        {0, std::string(40, 't')},
        {41, "From"},
        {82, std::string(70, 's')},
        {153, "one"},
        {224, "two"},
        {295, ""},
        {366, "four"},
    };
    for (const auto& [offset, text] : fields) {
        EXPECT_EQ(b[offset], text.size()) << offset;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[offset + 1]), text.size()), text) << offset;
    }
    // The byte right behind "From": offset 41, one length byte and four letters.
    EXPECT_EQ(b[41 + 1 + 4], 0) << "bytes after a text are zero";
    kv::MailRecord cut = m;
    cut.toName.resize(40);
    cut.subject.resize(70);
    EXPECT_EQ(kv::DecodeMail(b), cut);

    kv::MailBytes odd = b;
    odd[366] = 255;  // a length beyond the room is capped, the read stays in the field
    EXPECT_EQ(kv::DecodeMail(odd).textLines[3].size(), 70u);
}

TEST_F(Mailbox, ReadingShowsAndDeletesTheCallersMailAndKeepsTheRestInOrder) {
    // Names match whatever their case but not with an extra space: "RED DOGS" and "red dogs" are
    // the caller's, "Red Dogs " is not, hence 2 pieces out of five.
    for (const auto& m : {Mail("RED DOGS", "first"), Mail("Blue", "b1"), Mail("red dogs", "second"),
                          Mail("Red Dogs ", "trailing space"), Mail("Nobody", "b2")})
        kv::PostMail(t.s, m);
    // The y agrees to read, and each of the two messages then takes one Enter.
    t.io.remoteIn = "y\r\r";
    kv::CheckMailbox(t.s);
    const std::string& out = t.Seen();
    EXPECT_NE(out.find(" \r\nYou have 2 pieces of mail waiting...\r\n \r\nRead Your Mail? [Y/N] "), std::string::npos);
    const auto first = out.find(">> first\r\n");
    const auto second = out.find(">> second\r\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(out.find("trailing space"), std::string::npos);
    EXPECT_NE(out.find(" \r\nDeleting Recieved Mail............DONE!\r\n"), std::string::npos);
    EXPECT_EQ(StoredMail(),
              (std::vector{Mail("Blue", "b1"), Mail("Red Dogs ", "trailing space"), Mail("Nobody", "b2")}));
    EXPECT_FALSE(kvtest::FileExists("MAIL.TMP"));
    EXPECT_EQ(t.io.remotePos, t.io.remoteIn.size());

    // Emptied so that the second visit can be compared in full: with no mail left there is no
    // question either.
    t.io.remoteOut.clear();
    kv::CheckMailbox(t.s);
    EXPECT_EQ(t.Seen(), " \r\nYou have 0 pieces of mail waiting...\r\n \r\n");
}

TEST_F(Mailbox, AnsweringNoKeepsTheMail) {
    kv::PostMail(t.s, Mail("Red Dogs", "keep me"));
    const std::string before = kvtest::ReadFileBytes("MAIL.KOR");
    t.io.remoteIn = "n";
    kv::CheckMailbox(t.s);
    EXPECT_EQ(kvtest::ReadFileBytes("MAIL.KOR"), before);
}

TEST_F(Mailbox, MissingFileIsCreatedEmpty) {
    kv::CheckMailbox(t.s);
    EXPECT_EQ(kvtest::ReadFileBytes("MAIL.KOR"), "");
}

TEST_F(Mailbox, PostingGoesAfterTheLastWholeRecord) {
    kv::PostMail(t.s, Mail("Blue", "whole"));
    // Simulates a record cut short. Appending behind these 100 bytes would shift the next record
    // out of step, so the post has to start where the last whole record ends.
    kvtest::WriteFileBytes("MAIL.KOR", kvtest::ReadFileBytes("MAIL.KOR") + std::string(100, 'x'));
    kv::PostMail(t.s, Mail("Blue", "next"));
    EXPECT_EQ(StoredMail(), (std::vector{Mail("Blue", "whole"), Mail("Blue", "next")}));
}

TEST_F(Mailbox, SendingAMessage) {
    const std::string subject(40, 'S');
    // The 40-character subject fills its field, so it needs no Enter and the text follows at once.
    // The Enter after "Hello there" ends that line, and the next one, on an empty line, ends the
    // text.
    t.io.remoteIn = "yBlue Cats\r" + subject + "Hello there\r\r\r";
    kv::SendMail(t.s);
    const kv::MailRecord expected{"Blue Cats", "Red Dogs", subject, {"Hello there", "", "", ""}};
    EXPECT_EQ(StoredMail(), std::vector{expected});
    const std::string& out = t.Seen();
    EXPECT_NE(out.find("\fYou may now enter the mail, and four lines of text.\r\n \r\n" +
                       [] {
                           std::string f;
                           for (int i = 0; i < 37; ++i) f += "-=";
                           return f + "-\r\n";
                       }() +
                       "To        : Blue Cats \r\nFrom      : Red Dogs\r\nSubject   : " + subject + " \r\n"),
              std::string::npos);
    EXPECT_EQ(t.io.remotePos, t.io.remoteIn.size());
    EXPECT_EQ(out.find(">> \r\n \r\n>> "), std::string::npos) << "an empty line ends the text";

    // Answering n must store nothing, so the count stays at the one message sent above.
    kvtest::TestSession no(false, false);
    no.io.remoteIn = "n\r";
    kv::SendMail(no.s);
    EXPECT_EQ(StoredMail().size(), 1u);
}

TEST_F(Mailbox, MessageFrameWithAnsi) {
    kvtest::TestSession ansi;
    ansi.io.remoteIn = "\r";
    kv::ShowMailMessage(ansi.s, Mail("Red Dogs", "hi"));
    const std::string top =
        "\x1b[1;34;40m\xAF\xB0\xB1\xB2\xB3 " + std::string(42, '\xC4') + "- \xB3\xB2\xB1\xB0\xAE\r\n";
    EXPECT_NE(ansi.Seen().find(" \r\n \r\n" + top + "\x1b[1;37;40m     From     : \x1b[1;33;40mSender\r\n"),
              std::string::npos);
    EXPECT_NE(ansi.Seen().find("\x1b[1;32;40m>> \x1b[0;37;40mhi\r\n"), std::string::npos);
    EXPECT_NE(ansi.Seen().find("\x1b[1;34;40m" + std::string(55, '\xC4') + "\r\n"), std::string::npos);
}

// Other nodes post while this caller reads, again and again: every message
// ends up either shown to the caller (and gone) or still in the file, once.
TEST_F(Mailbox, MailPostedDuringAReadIsNeverLost) {
    constexpr int kPosters = 4;
    constexpr int kPosts = 60;
    for (int i = 0; i < 3; ++i) kv::PostMail(t.s, Mail("Red Dogs", "pre" + std::to_string(i)));
    std::vector<pid_t> children;
    for (int k = 0; k < kPosters; ++k) {
        // The child inherits the working directory and so posts to the same MAIL.KOR as the parent
        // reads.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must finish inside this block with _exit. Returning would run the rest of the
        // test and the fixture's cleanup a second time, deleting the directory under the others.
        if (pid == 0) {
            int status = 0;
            // An exception must not escape into the test runner's copy in the child; it becomes
            // exit status 1, which the parent checks.
            try {
                kvtest::TestSession node;
                for (int i = 0; i < kPosts; ++i) {
                    // Poster and post number together make each tag unique, for example 2-17, so a
                    // loss or a repeat can be traced to one message.
                    const std::string tag = std::to_string(k) + "-" + std::to_string(i);
                    kv::PostMail(node.s, Mail("Other", "o" + tag));
                    if (i % 4 == 0) kv::PostMail(node.s, Mail("Red Dogs", "m" + tag));
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    // Far more Enters than the 63 messages for the caller can use up, so reading does not run out
    // of input.
    t.io.remoteIn = std::string(10000, '\r');
    for (int round = 0; round < 25; ++round) kv::ReadMail(t.s);
    // All posters must have ended before the final read, otherwise mail could still arrive after
    // it and look unread.
    for (const pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    kv::ReadMail(t.s);  // whatever came after the last round

    // A multiset keeps repeats, so a message shown twice raises the count instead of vanishing.
    std::multiset<std::string> shown;
    const std::string& out = t.Seen();
    const std::regex line(">> ([a-z0-9-]+)\r\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        shown.insert((*it)[1]);
    std::map<std::string, int> others;
    for (const auto& m : StoredMail()) {
        EXPECT_EQ(m.toName, "Other") << "all of the caller's mail has been read";
        ++others[m.textLines[0]];
    }
    // 4 posters with 60 posts each leave 240 different messages for Other.
    EXPECT_EQ(others.size(), std::size_t{kPosters * kPosts});
    for (const auto& [text, n] : others) EXPECT_EQ(n, 1) << text;
    // Every fourth post also goes to the caller, 60 / 4 = 15 per poster, so 4 * 15 plus the 3
    // posted beforehand makes 63.
    EXPECT_EQ(shown.size(), std::size_t{3 + kPosters * (kPosts / 4)});
    for (const auto& text : shown) EXPECT_EQ(shown.count(text), 1u) << text << " shown twice";
    EXPECT_FALSE(kvtest::FileExists("MAIL.TMP"));
}

}  // namespace
