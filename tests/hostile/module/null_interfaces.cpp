// Every optional interface is claimed (resultOk) and handed out as null: the connection points,
// the controller asked of the component, units, MIDI mapping, knob modes, note expression; and
// the editor view is null.
#include "hostileplugin.h"

#include "orvanne/mox/noteexpression.h"

namespace {

// The processing component claims its connection point and a controller face; the controller its
// connection point and every optional interface.
bool claimedByComponent(const Orvanne::TUID iid) {
    using namespace Orvanne::Mox;
    return Orvanne::iidEqual(iid, IConnectionPoint::iid.data) || Orvanne::iidEqual(iid, IEditController::iid.data);
}

bool claimedByController(const Orvanne::TUID iid) {
    using namespace Orvanne::Mox;
    for (const Orvanne::FUID* id : {&IConnectionPoint::iid, &IUnitInfo::iid, &IMidiMapping::iid, &IEditController2::iid,
                                    &INoteExpressionController::iid, &INoteExpressionPhysicalUIMapping::iid})
        if (Orvanne::iidEqual(iid, id->data)) return true;
    return false;
}

template <class Base, bool (*claimed)(const Orvanne::TUID)>
struct NullAnswering : Base {
    hostile::ResultCode queryInterface(const Orvanne::TUID iid, void** obj) override {
        if (obj && claimed(iid)) {
            *obj = nullptr;
            return Orvanne::resultOk;
        }
        return Base::queryInterface(iid, obj);
    }
};

struct NullController : NullAnswering<hostile::Controller, claimedByController> {
    Orvanne::IPlugView* createEditorView(const char*) override { return nullptr; }
};

} // namespace

hostile::Module& hostile::thisModule() {
    return hostile::parts<NullAnswering<hostile::Component, claimedByComponent>, NullController>();
}
