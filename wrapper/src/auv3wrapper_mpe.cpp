// AUv3Wrapper: the MPE switches and zone the plug-in sets through the host context, the
// note-expression mapping of the three MPE dimensions, and the MIDI protocol the unit reads.
#include "wrapper/auv3wrapper.h"

#include "wrapper/mpemapping.h"

namespace Orvanne::Mox {

bool AUv3Wrapper::enableMPESupport(bool enable) { return hostAppContext->enableMPEInputProcessing(enable) == resultOk; }

bool AUv3Wrapper::setMPEInputDeviceMasterChannel(int32 masterChannel, int32 memberBeginChannel,
                                                 int32 memberEndChannel) {
    return hostAppContext->setMPEInputDeviceSettings(masterChannel, memberBeginChannel, memberEndChannel) == resultOk;
}

bool AUv3Wrapper::supportsMPE() { return Orvanne::Mox::supportsMPE(_editcontroller); }

platform::MIDIProtocolID AUv3Wrapper::AudioUnitMIDIProtocol() { return platform::kMIDIProtocol_2_0; }

void AUv3Wrapper::onNoteExpressionChanged() { mpeMappingWriter.rebuild(_editcontroller, engine->mpeHandlerContext); }

} // namespace Orvanne::Mox
