#pragma once
// Runs a program as a real process on a new pseudo-terminal, the way a BBS
// host runs the door, and lets a test play the caller:
//
//   kvtest::PtySession p(kvtest::PtyOptions().Dir(game.path()).Args({"/STAT"}));
//   ASSERT_TRUE(p.WaitFor("Press <"));
//   p.Send("\r");
//   EXPECT_EQ(p.WaitExit(), 1);
//
// The pty is the child's stdin, stdout and (unless stderrPath is given)
// stderr, and its controlling terminal. Nothing here blocks without a
// timeout: a test that waits for text that never comes fails, it never hangs.
// The destructor kills a child that is still running.
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvtest {

// A new pseudo-terminal: the master's descriptor (the caller closes it);
// the slave's path goes to `slavePath`. Throws std::runtime_error when
// there is none to be had.
int OpenPty(std::string& slavePath);

struct PtyOptions {
    std::string program = KORVASH_BINARY;
    std::vector<std::string> args;  // after the program name
    std::string dir = ".";          // the child's working directory
    // Changes to the inherited environment: "NAME=value" sets, "-NAME"
    // removes. KORVASH_* variables are removed unless set here, so the
    // tester's own shell settings never leak into a test.
    std::vector<std::string> env;
    std::string stderrPath;  // when set, stderr goes to this file
    unsigned short rows = 25;
    unsigned short cols = 80;

    PtyOptions& Program(std::string p) {
        program = std::move(p);
        return *this;
    }
    PtyOptions& Args(std::vector<std::string> a) {
        args = std::move(a);
        return *this;
    }
    PtyOptions& Dir(std::string d) {
        dir = std::move(d);
        return *this;
    }
    PtyOptions& Env(std::vector<std::string> e) {
        env = std::move(e);
        return *this;
    }
    PtyOptions& StderrTo(std::string path) {
        stderrPath = std::move(path);
        return *this;
    }
};

class PtySession {
public:
    explicit PtySession(PtyOptions options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Writes bytes to the child's terminal (what the caller types).
    void Send(std::string_view bytes);
    // Reads until the output after the last match contains `text`; true when
    // it did, false on timeout or when the child closed the terminal first.
    // A match moves the search mark past it, so prompts can be awaited in turn.
    bool WaitFor(std::string_view text, int timeoutMs = 5000);
    // Reads whatever arrives for `ms` milliseconds (or until the child is gone).
    void Drain(int ms);
    // Everything the child wrote so far.
    const std::string& Output() const { return output_; }

    // The host hangs up: SIGHUP to the child (what a modem drop delivers).
    void Hangup();
    void Signal(int sig);
    // Closes the master side (the terminal goes away under the child).
    void CloseMaster();
    // Waits for the child to end; its exit code, 128 + signal when a signal
    // killed it, or -1 when it did not end in time (it is killed then).
    int WaitExit(int timeoutMs = 5000);

    // The terminal modes of the slave side as they are now (the test keeps
    // a descriptor to it), to check that the child restored them.
    termios SlaveModes() const;
    pid_t pid() const { return pid_; }

private:
    bool ReadSome(int timeoutMs);

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::string output_;
    std::size_t mark_ = 0;
};

}  // namespace kvtest
