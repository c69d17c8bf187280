// The main thread: the process's first thread. The main run loop, the main queue and the timers
// run there; user-interface and audio-unit set-up calls belong there.
#pragma once

namespace platform {

// [any-thread] True on the process's first thread (the thread whose id is the process id, so the
// answer is right from any library, however and wherever it was loaded). Two system calls until
// the main thread has asked once, a comparison afterwards; never locks or allocates.
bool isMainThread();

// [any-thread] The platform's spelling of isMainThread: 1 on the main thread, else 0.
inline int pthread_main_np() { return isMainThread() ? 1 : 0; }

} // namespace platform
