// AUv3Wrapper: the plug-in's event output buses as the audio unit's MIDI outputs. The render call
// sends their events (renderengine.h, midioutputforwarder.h); this is the main thread's part.
#include "wrapper/auv3wrapper.h"

#include "hosting/plugincall.h"
#include "plugintext.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace Orvanne::Mox {

// ---------------------------------------------------------------------------------------------
// [main-thread]

int32 AUv3Wrapper::eventOutputBusCount() {
    FUnknownPtr<IComponent> component(audioProcessor.get());
    if (!component) return 0;
    const int32 count = callPlugin("IComponent::countBuses", 0,
                                   [&] { return component->countBuses(mediaTypeEvent, directionOutput); });
    // A negative or absurd count: no MIDI output, as with absurd audio bus counts.
    return count >= 0 && count <= MIDIOutputForwarder::maxCables ? count : 0;
}

std::shared_ptr<platform::NSArray> AUv3Wrapper::MIDIOutputNames() {
    auto names = platform::NSMutableArray::array();
    FUnknownPtr<IComponent> component(audioProcessor.get());
    const int32 count = eventOutputBusCount();
    for (int32 i = 0; i < count; ++i) {
        BusRecord record;
        std::memset(&record, 0, sizeof(record));
        std::string name;
        if (callPlugin("IComponent::describeBus", resultInternalError,
                       [&] { return component->describeBus(mediaTypeEvent, directionOutput, i, record); }) == resultOk)
            name = pluginText(record.name, std::size(record.name));
        // A bus without a readable name still is a cable: hosts list it by its number.
        names->addObject(name.empty() ? "MIDI Out " + std::to_string(i + 1) : name);
    }
    return names;
}

void AUv3Wrapper::connectMIDIOutput() {
    const int32 count = eventOutputBusCount();
    if (FUnknownPtr<IComponent> component(audioProcessor.get()); component) {
        for (int32 i = 0; i < count; ++i)
            callPlugin("IComponent::setBusActive", resultInternalError,
                       [&] { return component->setBusActive(mediaTypeEvent, directionOutput, i, true); });
    }
    engine->midiOutput.connect(MIDIOutputEventBlock(), count);
}

} // namespace Orvanne::Mox
