/*
 * Answers interface queries on the sink: FUnknown and IComponentHandler give the same pointer, any
 * other identifier a null one.
 */
#include "wrapper/renderedits.h"

namespace Orvanne::Mox {

ResultCode RenderEdits::Sink::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, IComponentHandler::iid.data))
        return answerInterface(static_cast<IComponentHandler*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

} // namespace Orvanne::Mox
