// AUv3Wrapper: the MPE switches and zone the plug-in sets through the host context, and the
// note-expression mapping of the three MPE dimensions.
#include "wrapper/auv3wrapper.h"

#include "wrapper/mpemapping.h"

namespace Orvanne::Mox {

bool AUv3Wrapper::enableMPESupport(bool enable) {
    if (!mpeProcessor) return false;
    engine->mpeHandlerContext.enableMPEProcessing.exchange(enable);
    return true;
}

bool AUv3Wrapper::setMPEInputDeviceMasterChannel(int32 masterChannel, int32 memberBeginChannel,
                                                 int32 memberEndChannel) {
    if (!mpeProcessor) return false;
    // The render thread may be reading the processor's zone: it takes the new one before its next
    // MIDI message.
    engine->mpeHandlerContext.zoneMailbox.post(static_cast<uint32>(masterChannel), static_cast<uint32>(memberBeginChannel),
                                       static_cast<uint32>(memberEndChannel));
    return true;
}

bool AUv3Wrapper::supportsMPE() { return Orvanne::Mox::supportsMPE(_editcontroller); }

void AUv3Wrapper::onNoteExpressionChanged() { mpeMappingWriter.rebuild(_editcontroller, engine->mpeHandlerContext); }

} // namespace Orvanne::Mox
