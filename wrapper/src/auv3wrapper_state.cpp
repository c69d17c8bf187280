// AUv3Wrapper: the full state, the dictionary hosts save in their documents. Besides the
// platform's own entries it holds the two halves' saved states as opaque byte buffers:
//   "Processor State"   what the processing component's saveState wrote (required to load)
//   "Controller State"  what the edit controller's saveState wrote (optional)
#include "wrapper/auv3wrapper.h"

#include "hosting/nsdataibstream.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"

namespace Orvanne::Mox {
namespace {

constexpr const char* processorStateKey = "Processor State";
constexpr const char* controllerStateKey = "Controller State";

// What save wrote into a new buffer; an empty buffer when it failed, whatever it wrote first.
// The stream lives on the heap: a plug-in that keeps a reference to it cannot make it vanish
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

std::shared_ptr<platform::NSDictionary> AUv3Wrapper::fullState() {
    if (!platform::isMainThread())
        return platform::dispatch_sync(platform::dispatch_get_main_queue(),
                                       [this]() -> std::shared_ptr<platform::NSDictionary> { return fullState(); });
    auto state = platform::NSMutableDictionary::dictionary();
    if (const auto platformState = AUAudioUnit::fullState()) state->addEntriesFromDictionary(*platformState);

    auto processorBlob = platform::NSMutableData::data();
    if (audioProcessor) {
        FUnknownPtr<IComponent> component(audioProcessor);
        if (component) processorBlob = savedBytes([&](IBStream* stream) { return component->saveState(stream); });
    }
    auto controllerBlob = platform::NSMutableData::data();
    if (_editcontroller)
        controllerBlob = savedBytes([this](IBStream* stream) { return _editcontroller->saveState(stream); });

    state->setObject(std::move(processorBlob), processorStateKey);
    state->setObject(std::move(controllerBlob), controllerStateKey);
    return state;
}

void AUv3Wrapper::setFullState(std::shared_ptr<platform::NSDictionary> state) {
    if (!state) return;
    if (!platform::isMainThread()) {
        platform::dispatch_sync(platform::dispatch_get_main_queue(), [this, &state] { setFullState(state); });
        return;
    }
    if (!audioProcessor || !_editcontroller) return;

    // An entry that is not a byte buffer counts as missing.
    const std::shared_ptr<platform::NSData> processorBlob = state->objectForKey(processorStateKey).data();
    if (!processorBlob || processorBlob->length() == 0) return;
    {
        FUnknownPtr<IComponent> component(audioProcessor);
        if (component) component->loadState(readerOf(processorBlob).get());
    }

    const std::shared_ptr<platform::NSData> controllerBlob = state->objectForKey(controllerStateKey).data();
    if (!controllerBlob) return;
    _editcontroller->loadComponentState(readerOf(processorBlob).get());
    _editcontroller->loadState(readerOf(controllerBlob).get());
    // The tree and the bypass state follow the loaded state.
    parameters.syncParameterValues();
}

} // namespace Orvanne::Mox
