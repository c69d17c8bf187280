// RecordingComponentHandler: the host side of a plug-in's edit controller in tests that drive the
// controller directly. It keeps every edit and restart request, and may act on a restart (a host
// reads the latency inside restartComponent, for instance). Not counted: it lives on the stack.
//
// Any thread may call it, as a host's handler allows (an editor edits from its own thread). The
// fields may be read directly while no other thread calls; gestures() copies under the lock.
#pragma once

#include "orvanne/mox/editcontroller.h"

#include <functional>
#include <mutex>
#include <vector>

namespace testsupport {

class RecordingComponentHandler final : public Orvanne::Mox::IComponentHandler {
public:
    Orvanne::ResultCode queryInterface(const Orvanne::TUID iid, void** obj) override {
        if (!obj) return Orvanne::resultInvalidArgument;
        if (Orvanne::iidEqual(iid, Orvanne::FUnknown::iid.data) || Orvanne::iidEqual(iid, IComponentHandler::iid.data))
            return Orvanne::answerInterface(static_cast<IComponentHandler*>(this), obj);
        *obj = nullptr;
        return Orvanne::resultNoInterface;
    }
    Orvanne::uint32 addRef() override { return 100; }
    Orvanne::uint32 release() override { return 100; }
    Orvanne::ResultCode beginEdit(Orvanne::Mox::ParameterId id) override {
        std::lock_guard lock(mutex);
        gestureCalls.push_back({Gesture::begin, id, 0});
        return Orvanne::resultOk;
    }
    Orvanne::ResultCode performEdit(Orvanne::Mox::ParameterId id, Orvanne::Mox::ParamValue value) override {
        std::lock_guard lock(mutex);
        edits.push_back({id, value});
        gestureCalls.push_back({Gesture::perform, id, value});
        return Orvanne::resultOk;
    }
    Orvanne::ResultCode endEdit(Orvanne::Mox::ParameterId id) override {
        std::lock_guard lock(mutex);
        gestureCalls.push_back({Gesture::end, id, 0});
        return Orvanne::resultOk;
    }
    Orvanne::ResultCode restartComponent(Orvanne::int32 flags) override {
        {
            std::lock_guard lock(mutex);
            restarts.push_back(flags);
        }
        if (onRestart) onRestart(flags);
        return Orvanne::resultOk;
    }

    struct Edit {
        Orvanne::Mox::ParameterId id;
        Orvanne::Mox::ParamValue value;
    };
    // One call of a gesture: beginEdit, performEdit (with its value) or endEdit.
    struct Gesture {
        enum Kind { begin, perform, end };
        Kind kind;
        Orvanne::Mox::ParameterId id;
        Orvanne::Mox::ParamValue value;
    };

    // [any-thread] The gesture calls so far, in order.
    std::vector<Gesture> gestures() const {
        std::lock_guard lock(mutex);
        return gestureCalls;
    }
    // [any-thread] Forgets the gesture calls so far.
    void clearGestures() {
        std::lock_guard lock(mutex);
        gestureCalls.clear();
    }

    std::vector<Edit> edits;
    std::vector<Orvanne::int32> restarts;
    std::function<void(Orvanne::int32)> onRestart;

private:
    mutable std::mutex mutex;
    std::vector<Gesture> gestureCalls;
};

} // namespace testsupport
