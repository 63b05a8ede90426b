#pragma once
// KV_CHECK(condition, what): an internal invariant, checked where the code
// keeps it. The test and sanitizer builds (KORVASH_CHECKS) stop the
// process at once with the check's words on standard error, so a broken
// invariant fails where it breaks instead of later; the release build
// compiles the condition out unevaluated.
#include <cstdio>
#include <cstdlib>

#ifdef KORVASH_CHECKS
#define KV_CHECK(condition, what)                                                                           \
    do {                                                                                                    \
        if (!(condition)) {                                                                                 \
            std::fprintf(stderr, "check failed: %s (%s) at %s:%d\n", what, #condition, __FILE__, __LINE__); \
            std::abort();                                                                                   \
        }                                                                                                   \
    } while (0)
#else
#define KV_CHECK(condition, what) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
