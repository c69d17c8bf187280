// The single-object plug-in: one object that is both the processing component and the edit
// controller, with one reference count.
#include "testsupport/mockcomponent.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockplugin.h"

#include "mockinternals.h"

namespace testsupport {

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// FUnknown, IPluginBase and IConnectionPoint are answered through the component half; the
// controller half adds IEditController and its optional interfaces.
class SingleObject final : public MockObject, public MockComponent, public MockController {
public:
    SingleObject(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId)
        : MockObject(plugin), MockComponent(*this, *plugin, classId), MockController(*this, *plugin, classId) {}

    ResultCode queryInterface(const TUID iid, void** obj) override {
        plugin().log().record("component", "queryInterface", internal::interfaceName(iid));
        if (!obj) return resultInvalidArgument;
        if (answersOkWithNull(iid, obj)) return resultOk;
        ResultCode result = queryComponentInterface(iid, obj);
        if (result != resultOk) result = queryControllerInterface(iid, obj, false);
        if (result != resultOk) *obj = nullptr;
        return result;
    }
    uint32 addRef() override { return countUp(); }
    uint32 release() override { return countDown(); }
};

} // namespace

FUnknown* internal::newSingleObject(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId) {
    return static_cast<IComponent*>(new SingleObject(plugin, classId));
}

} // namespace testsupport
