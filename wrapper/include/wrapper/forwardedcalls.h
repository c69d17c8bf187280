// ForwardedCalls: admits the plug-in's calls into its wrapper (through the component handler and
// the host context) while the wrapper lives, without ever owning it.
//
// A forwarded call that held the wrapper by a strong reference could hold the last one: a host that
// drops the audio unit while the plug-in calls in from a thread of its own (or from processBlock)
// would have the wrapper torn down on that thread, inside the plug-in's own call. The teardown calls
// the plug-in back (detach the handler, shut down); a plug-in that joins its threads there waits
// for itself. Instead the wrapper's destructor closes the gate first: calls in progress finish,
// later ones find no wrapper. The host's thread waits for them, so a host must not drop its last
// reference from inside a callback that such a call made (a parameter observer run on the
// plug-in's thread): the destructor would wait for the call it runs in.
//
//     const ForwardedCalls::Call call(calls);
//     if (AUv3Wrapper* wrapper = call.wrapper()) wrapper->...;
#pragma once

#include <atomic>
#include <thread>

namespace Orvanne::Mox {

class AUv3Wrapper;

class ForwardedCalls {
public:
    ForwardedCalls() = default;
    ForwardedCalls(const ForwardedCalls&) = delete;
    ForwardedCalls& operator=(const ForwardedCalls&) = delete;

    // One call for its scope: the wrapper, or null once it is going. Never locks, waits or
    // allocates. [any-thread, the render thread included]
    class Call {
    public:
        explicit Call(ForwardedCalls& calls) : gate(calls) {
            // Counted before the wrapper is read: close either sees this call or it sees null.
            gate.inProgress.fetch_add(1);
            target = gate.owner.load();
        }
        ~Call() { gate.inProgress.fetch_sub(1, std::memory_order_release); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        AUv3Wrapper* wrapper() const { return target; }

    private:
        ForwardedCalls& gate;
        AUv3Wrapper* target = nullptr;
    };

    // Admits calls to wrapper. [the creating thread, before the plug-in is made]
    void open(AUv3Wrapper* wrapper) { owner.store(wrapper); }
    // Refuses later calls and waits for those in progress. Never from inside a forwarded call.
    // [the wrapper's destroying thread]
    void close() {
        owner.store(nullptr);
        while (inProgress.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    }

private:
    std::atomic<AUv3Wrapper*> owner{nullptr};
    std::atomic<int> inProgress{0};
};

} // namespace Orvanne::Mox
