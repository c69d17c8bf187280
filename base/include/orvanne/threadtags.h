// The thread tags used in comments on every interface and wrapper operation.
//
//   [main-thread]    only on the process's main thread
//   [render-thread]  only on the host's render thread: never allocates, locks, waits or logs
//   [any-thread]     from any thread; the operation says what it synchronises
//   [midi-thread]    only on a MIDI system's delivery thread, where read and notification
//                    procedures run one call at a time: never blocks for long, never waits for
//                    a thread that may be waiting for it
//
// A tag may be followed by the state that must hold, for example
//   [render-thread & render resources allocated]
#pragma once
