// PluginState: the two halves' saved states in and out of the full state.
#include "wrapper/pluginstate.h"

#include "hosting/nsdataibstream.h"
#include "hosting/plugincall.h"

namespace Orvanne::Mox {
namespace {

constexpr const char* processorStateKey = "Processor State";
constexpr const char* controllerStateKey = "Controller State";

// What save wrote into a new buffer; an empty buffer when it failed or threw, whatever it wrote
// first. The stream lives on the heap: a plug-in that keeps a reference to it cannot make it vanish
// under its feet.
template <class Save>
std::shared_ptr<platform::NSMutableData> savedBytes(Save&& save) {
    auto bytes = platform::NSMutableData::data();
    ResultCode result = resultFalse;
    {
        IPtr<NSMutableDataIBStream> stream(new NSMutableDataIBStream(bytes));
        result = save(stream.get());
    } // released: the buffer is cut to the bytes written
    return result == resultOk ? bytes : platform::NSMutableData::data();
}

// A stream reading bytes, for one load call.
IPtr<NSDataIBStream> readerOf(const std::shared_ptr<platform::NSData>& bytes) {
    return IPtr<NSDataIBStream>(new NSDataIBStream(bytes));
}

} // namespace

void PluginState::attach(IAudioProcessor* processor, IEditController* controller) {
    audioProcessor = processor;
    editController = controller;
}

std::shared_ptr<platform::NSDictionary> PluginState::save(
    const std::shared_ptr<platform::NSDictionary>& platformState) const {
    auto state = platform::NSMutableDictionary::dictionary();
    if (platformState) state->addEntriesFromDictionary(*platformState);

    auto processorBlob = platform::NSMutableData::data();
    if (audioProcessor) {
        FUnknownPtr<IComponent> component(audioProcessor);
        if (component)
            processorBlob = savedBytes([&](IBStream* stream) {
                return callPlugin("IComponent::saveState", resultInternalError,
                                  [&] { return component->saveState(stream); });
            });
    }
    auto controllerBlob = platform::NSMutableData::data();
    if (editController)
        controllerBlob = savedBytes([this](IBStream* stream) {
            return callPlugin("IEditController::saveState", resultInternalError,
                              [&] { return editController->saveState(stream); });
        });

    state->setObject(std::move(processorBlob), processorStateKey);
    state->setObject(std::move(controllerBlob), controllerStateKey);
    return state;
}

bool PluginState::load(const platform::NSDictionary& state) {
    if (!audioProcessor || !editController) return false;

    // An entry that is not a byte buffer counts as missing.
    const std::shared_ptr<platform::NSData> processorBlob = state.objectForKey(processorStateKey).data();
    if (!processorBlob || processorBlob->length() == 0) return false;
    {
        FUnknownPtr<IComponent> component(audioProcessor);
        if (component)
            callPlugin("IComponent::loadState", resultInternalError,
                       [&] { return component->loadState(readerOf(processorBlob).get()); });
    }

    // The controller follows the processor's state also without a state of its own, and the tree
    // and the bypass state follow the controller: a host then reads the values it hears.
    callPlugin("IEditController::loadComponentState", resultInternalError,
               [&] { return editController->loadComponentState(readerOf(processorBlob).get()); });
    const std::shared_ptr<platform::NSData> controllerBlob = state.objectForKey(controllerStateKey).data();
    if (controllerBlob)
        callPlugin("IEditController::loadState", resultInternalError,
                   [&] { return editController->loadState(readerOf(controllerBlob).get()); });
    parameters.syncParameterValues();
    return true;
}

} // namespace Orvanne::Mox
