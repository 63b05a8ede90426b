// The scripted-session helper itself, on a plain shell, so a failure in a
// door session test can be told from a failure of the helper.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/pty_session.h"

namespace {

TEST(PtySession, SendsWaitsAndCollectsExitCode) {
    kvtest::PtySession p(kvtest::PtyOptions().Program("/bin/sh").Args(
        {"-c", "stty raw -echo; printf 'name? '; read x; printf 'got[%s]' \"$x\"; exit 7"}));
    ASSERT_TRUE(p.WaitFor("name? "));
    p.Send("abc\n");
    EXPECT_TRUE(p.WaitFor("got[abc]"));
    EXPECT_EQ(p.WaitExit(), 7);
}

TEST(PtySession, TimesOutInsteadOfHanging) {
    kvtest::PtySession p(kvtest::PtyOptions().Program("/bin/sh").Args({"-c", "sleep 30"}));
    EXPECT_FALSE(p.WaitFor("never", 200));
    p.Hangup();
    EXPECT_EQ(p.WaitExit(), 128 + SIGHUP);
}

TEST(PtySession, PassesEnvironmentAndDirectory) {
    kvtest::PtySession p(kvtest::PtyOptions()
                             .Program("/bin/sh")
                             .Args({"-c", "printf '%s:%s:%s' \"$KORVASH_COM\" \"${HOME+set}\" \"$(pwd)\""})
                             .Dir("/tmp")
                             .Env({"KORVASH_COM=fd:3"}));
    EXPECT_TRUE(p.WaitFor("fd:3:set:/tmp"));
    EXPECT_EQ(p.WaitExit(), 0);
}

}  // namespace
