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
class SingleObject final : public internal::CountedMock<MockComponent, MockController> {
public:
    using CountedMock::CountedMock;

    ResultCode queryInterface(const TUID iid, void** obj) override {
        return answerQuery("component", iid, obj, [&] {
            const ResultCode result = queryComponentInterface(iid, obj);
            return result == resultOk ? result : queryControllerInterface(iid, obj, false);
        });
    }
};

} // namespace

FUnknown* internal::newSingleObject(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId) {
    return static_cast<IComponent*>(new SingleObject(plugin, classId));
}

} // namespace testsupport
