// AUv3Wrapper: buses and channel capabilities as hosts see them. The work is BusLayout's
// (buslayout.h); the wrapper adds the creation step around it.
#include "wrapper/auv3wrapper.h"

#include "hosting/plugincall.h"

namespace Orvanne::Mox {

void AUv3Wrapper::initializeBusses() {
    // Without an edit controller the audio unit gets two empty bus arrays, even with a processor.
    IAudioProcessor* busSource = nullptr;
    if (_editcontroller) {
        callPlugin("IEditController::attachComponentHandler", resultInternalError,
                   [this] { return _editcontroller->attachComponentHandler(componentHelper.get()); });
        busSource = audioProcessor.get();
    }
    buses.initializeBusses(std::static_pointer_cast<AUAudioUnitBusOwner>(shared_from_this()), busSource);
    if (_editcontroller) {
        void* mapping = nullptr;
        if (_editcontroller->queryInterface(IMidiMapping::iid.data, &mapping) == resultOk && mapping)
            midiMapping = static_cast<IMidiMapping*>(mapping);
    }
}

std::shared_ptr<platform::AUAudioUnitBusArray> AUv3Wrapper::inputBusses() { return buses.inputBusses(); }

std::shared_ptr<platform::AUAudioUnitBusArray> AUv3Wrapper::outputBusses() { return buses.outputBusses(); }

std::shared_ptr<platform::NSArray> AUv3Wrapper::channelCapabilities() { return buses.channelCapabilities(); }

bool AUv3Wrapper::shouldChangeToFormat(const std::shared_ptr<platform::AVAudioFormat>& format,
                                       const std::shared_ptr<platform::AUAudioUnitBus>& bus) {
    return AUAudioUnit::shouldChangeToFormat(format, bus);
}

} // namespace Orvanne::Mox
