#include "runloopdriver.h"

#include "platform/nsrunloop.h"

#include <algorithm>
#include <chrono>

namespace platform {
namespace {

constexpr int pollingMilliseconds = 10;
// A QTimer takes an int of milliseconds; far timers are re-armed on the way.
constexpr long long longestWaitMilliseconds = 60'000;

} // namespace

RunLoopDriver::RunLoopDriver() {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { serve(); });
    const int descriptor = NSRunLoop::mainRunLoop().wakeUpFileDescriptor();
    if (descriptor >= 0) {
        notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { serve(); });
    }
    // Whatever was queued before the application existed.
    QTimer::singleShot(0, this, [this] { serve(); });
}

void RunLoopDriver::serve() {
    // A block that runs a modal dialog spins Qt's loop inside this call; the run loop allows
    // nested runs, and the timer is re-armed by the outermost call as well.
    NSRunLoop::mainRunLoop().runOnce(NSRunLoop::Clock::duration::zero());
    armTimer();
}

void RunLoopDriver::armTimer() {
    using namespace std::chrono;
    long long wait = pollingMilliseconds;
    if (notifier) {
        const auto next = NSRunLoop::mainRunLoop().nextTimerFireDate();
        if (!next) {
            timer.stop();
            return;
        }
        wait = ceil<milliseconds>(*next - NSRunLoop::Clock::now()).count();
        wait = std::clamp(wait, 0LL, longestWaitMilliseconds);
    }
    timer.start(static_cast<int>(wait));
}

} // namespace platform
