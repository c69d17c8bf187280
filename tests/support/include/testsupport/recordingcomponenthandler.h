// RecordingComponentHandler: the host side of a plug-in's edit controller in tests that drive the
// controller directly. It keeps every edit and restart request, and may act on a restart (a host
// reads the latency inside restartComponent, for instance). Not counted: it lives on the stack.
#pragma once

#include "orvanne/mox/editcontroller.h"

#include <functional>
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
    Orvanne::ResultCode beginEdit(Orvanne::Mox::ParameterId) override { return Orvanne::resultOk; }
    Orvanne::ResultCode performEdit(Orvanne::Mox::ParameterId id, Orvanne::Mox::ParamValue value) override {
        edits.push_back({id, value});
        return Orvanne::resultOk;
    }
    Orvanne::ResultCode endEdit(Orvanne::Mox::ParameterId) override { return Orvanne::resultOk; }
    Orvanne::ResultCode restartComponent(Orvanne::int32 flags) override {
        restarts.push_back(flags);
        if (onRestart) onRestart(flags);
        return Orvanne::resultOk;
    }

    struct Edit {
        Orvanne::Mox::ParameterId id;
        Orvanne::Mox::ParamValue value;
    };
    std::vector<Edit> edits;
    std::vector<Orvanne::int32> restarts;
    std::function<void(Orvanne::int32)> onRestart;
};

} // namespace testsupport
