#pragma once
// Runs a program to its end as a real process, its standard output and
// error captured (standard input is /dev/null), for switches that talk to
// no caller:
//
//   kvtest::RunOptions o;
//   o.args = {"--backup", "copy"};
//   EXPECT_EQ(kvtest::RunToEnd(o).code, 0);
//
// It waits at most `timeoutMs`; a child still running then is killed and
// the run reports -1.
#include <string>
#include <vector>

namespace kvtest {

struct RunOptions {
    std::string program = KORVASH_BINARY;
    std::vector<std::string> args;  // after the program name
    std::string dir = ".";          // the child's working directory
    // As PtyOptions::env: "NAME=value" sets, "-NAME" removes; KORVASH_*
    // variables are removed unless set here.
    std::vector<std::string> env;
    // RLIMIT_FSIZE in bytes for the child (0: none), with SIGXFSZ ignored
    // unless `fileSizeKills`, so that a write past it fails with EFBIG.
    long fileSizeLimit = 0;
    bool fileSizeKills = false;
    int timeoutMs = 20000;
};

struct Ran {
    int code = -1;  // the exit code, 128 + signal when a signal ended it, -1 when killed for time
    std::string out;
    std::string err;
};

Ran RunToEnd(const RunOptions& options);

}  // namespace kvtest
