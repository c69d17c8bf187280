// Drives the platform's main run loop from Qt's event loop: a socket notifier on the run loop's
// wake-up descriptor and a single-shot timer for its next timer date; either runs what is pending
// (NSRunLoop::runOnce with no wait) and re-arms the timer. Where the run loop has no descriptor,
// the timer polls every 10 ms instead.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

namespace platform {

class RunLoopDriver : public QObject {
public:
    // [main-thread] Starts driving the main run loop; stops when destroyed.
    RunLoopDriver();

private:
    void serve();
    void armTimer();

    std::unique_ptr<QSocketNotifier> notifier;
    QTimer timer;
};

} // namespace platform
