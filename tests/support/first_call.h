#pragma once
// A caller's first call played to the end: a new gang enrolled, the title
// screen declined and the game quit, for tests about how the call reaches
// the game rather than what it plays.
#include <gtest/gtest.h>

#include <string>

namespace kvtest {

// What the caller has seen so far, for a failed wait's message.
template <class Caller>
std::string SeenBy(const Caller& p) {
    if constexpr (requires { p.Output(); }) return p.Output();
    else return p.output;
}

// `p` waits for a text with WaitFor and answers with Send.
template <class Caller>
void EnrolAndQuit(Caller& p, const std::string& gang) {
    ASSERT_TRUE(p.WaitFor("guts for this kid? ")) << SeenBy(p);
    p.Send("y");
    ASSERT_TRUE(p.WaitFor("Punk? \""));
    p.Send(gang + "\r");
    ASSERT_TRUE(p.WaitFor("] ?"));
    p.Send("y");
    ASSERT_TRUE(p.WaitFor("Press <"));
    p.Send("\r");
    ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
    p.Send("n");
    ASSERT_TRUE(p.WaitFor("Quit Korvash"));
    p.Send("0");
    ASSERT_TRUE(p.WaitFor("Now Returning You to : "));
}

}  // namespace kvtest
