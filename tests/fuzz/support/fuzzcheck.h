// What every fuzz target uses to state an invariant: a broken one aborts with a message, and
// libFuzzer keeps the input that got there.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

[[noreturn]] inline void fail(const char* what, long long detail = 0) {
    std::fprintf(stderr, "invariant broken: %s (%lld)\n", what, detail);
    std::abort();
}

inline void check(bool condition, const char* what, long long detail = 0) {
    if (!condition) fail(what, detail);
}

} // namespace fuzzsupport
