// The checked half of the thread tags (orvanne/threadtags.h): code tagged [main-thread] that never
// hands itself over to the main queue states its rule with ORVANNE_ASSERT_MAIN_THREAD(), which in
// a debug build stops the process with the function's name when another thread calls it. Release
// builds check nothing: the check is a system call.
#pragma once

#include "orvanne/threadtags.h"

#ifndef NDEBUG
#include "platform/mainthread.h"

#include <cstdio>
#include <cstdlib>

namespace Orvanne::Mox::detail {
[[noreturn]] inline void offMainThread(const char* function) {
    std::fprintf(stderr, "%s: main-thread code called from another thread\n", function);
    std::abort();
}
} // namespace Orvanne::Mox::detail

#define ORVANNE_ASSERT_MAIN_THREAD()                                                                            \
    do {                                                                                                        \
        if (!::platform::isMainThread()) ::Orvanne::Mox::detail::offMainThread(static_cast<const char*>(__func__)); \
    } while (false)
#else
#define ORVANNE_ASSERT_MAIN_THREAD() \
    do {                             \
    } while (false)
#endif
