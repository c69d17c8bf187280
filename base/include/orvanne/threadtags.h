// The thread tags used in comments on every interface and wrapper operation.
//
//   [main-thread]    only on the process's main thread
//   [render-thread]  only on the host's render thread: never allocates, locks, waits or logs
//   [any-thread]     from any thread; the operation says what it synchronises
//
// A tag may be followed by the state that must hold, for example
//   [render-thread & render resources allocated]
#pragma once
