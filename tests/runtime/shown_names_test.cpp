// Names read from the game's files are inert wherever they are shown: a
// control byte some tool wrote into KORVASH.DAT or MAIL.KOR reaches neither
// a caller's terminal nor KORSCORE.ANS/.TXT; ordinary names are unchanged.
#include <gtest/gtest.h>

#include <string>

#include "door/data/score_bulletin.h"
#include "door/formats/gang_record.h"
#include "door/runtime/output.h"
#include "tests/support/fake_channels.h"

namespace {

const std::string kNasty = std::string("Ace\x1b[2J\x07\x7f\r\n", 11) + std::string(1, '\0') + "Dogs";
const std::string kShown = "Ace?[2J?????Dogs";

TEST(ShownNames, ControlBytesOfANameAreShownAsQuestionMarks) {
    kvtest::TestSession t;
    kv::SendText(t.s, {1, 33}, kNasty);
    kv::SendLine(t.s, {0, 36}, kNasty);
    kv::SendLine(t.s, {0, 36}, "Red Dogs \xCD\xB2");  // an ordinary name keeps every byte
    const std::string want =
        "\x1b[1;33;40m" + kShown + "\x1b[0;36;40m" + kShown + "\r\n\x1b[0;36;40mRed Dogs \xCD\xB2\r\n";
    EXPECT_EQ(t.io.remoteOut, want);
    EXPECT_EQ(t.io.consoleOut, want);
}

TEST(ShownNames, FixedTextKeepsItsControlBytes) {
    // Display files and the scoreboard send their own escape sequences.
    kvtest::TestSession t;
    kv::SendLine(t.s, "\x1b[1;31mART\x1b[0m");
    kv::SendErase(t.s);
    EXPECT_EQ(t.io.remoteOut, "\x1b[1;31mART\x1b[0m\r\n\b \b");
}

TEST(ShownNames, BulletinsShowTheSafeForm) {
    kv::GangRecord g;
    g.gangNumber = 1;
    g.gangName = kNasty;
    const std::string ansi = kv::BuildScoreBulletin({g});
    EXPECT_NE(ansi.find(kShown), std::string::npos);
    EXPECT_EQ(ansi.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(ansi.find('\x07'), std::string::npos);
    const std::string plain = kv::PlainBulletin(ansi);
    EXPECT_NE(plain.find(kShown), std::string::npos);
    for (const char c : plain) EXPECT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

}  // namespace
