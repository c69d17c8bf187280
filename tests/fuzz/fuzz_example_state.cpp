// Fuzzes the example plug-ins' own state readers (the effect's and the instrument's processor
// loadState, controller loadComponentState and loadState) with the input as the blob, read
// through the host's byte-buffer stream as the wrapper hands it over. The first byte picks the
// plug-in and whether the blob is a processor or a controller state. Checks:
//   - the processor and the controller accept or refuse a processor blob alike, and after
//     accepting it hold the same values;
//   - a refused blob changes nothing: each half saves the same bytes as before and the controller
//     shows the same values;
//   - an accepted blob is saved again as it was read (its leading bytes, when it has the newest
//     version), and that save loads and saves to the same bytes again.
#include "examples/effect/effectcontroller.h"
#include "examples/effect/effectprocessor.h"
#include "examples/effect/effectstate.h"
#include "examples/instrument/controller.h"
#include "examples/instrument/processor.h"
#include "hosting/hostapplication.h"
#include "hosting/nsdataibstream.h"
#include "support/fuzzcheck.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using fuzzsupport::check;

namespace {

using Blob = std::vector<uint8_t>;

// A parameter's value as the processor holds it; nothing for one it does not keep (a meter).
using ProcessorValue = std::optional<ParamValue> (*)(IComponent& processor, ParameterId id);

std::optional<ParamValue> effectValue(IComponent& processor, ParameterId id) {
    const auto index = Examples::Effect::indexOf(id);
    if (!index || *index == Examples::Effect::outputLevelIndex) return std::nullopt;
    return static_cast<Examples::Effect::EffectProcessor&>(processor).normalizedValue(Examples::Effect::ParamIndex(*index));
}

std::optional<ParamValue> instrumentValue(IComponent& processor, ParameterId id) {
    return static_cast<Examples::Instrument::Processor&>(processor).parameterValue(id);
}

// One example plug-in's two halves, started with a host context as a host starts them.
struct Example {
    Example(FUnknown* processorObject, FUnknown* controllerObject, ProcessorValue value, int32 processorVersion,
            int32 controllerVersion)
        : processor(static_cast<IComponent*>(processorObject)),
          controller(static_cast<IEditController*>(controllerObject)), processorValue(value),
          newestProcessorVersion(processorVersion), newestControllerVersion(controllerVersion) {
        static HostApplication host;
        check(processor->startUp(&host) == resultOk, "the processor starts");
        check(controller->startUp(&host) == resultOk, "the controller starts");
    }

    IPtr<IComponent> processor;
    IPtr<IEditController> controller;
    ProcessorValue processorValue;
    int32 newestProcessorVersion;
    int32 newestControllerVersion;
};

Example& example(bool instrument) {
    static Example effect(Examples::Effect::EffectProcessor::create(), Examples::Effect::EffectController::create(),
                          effectValue, Examples::Effect::processorStateVersion,
                          Examples::Effect::controllerStateVersion);
    static Example synthesizer(Examples::Instrument::Processor::create(), Examples::Instrument::Controller::create(),
                               instrumentValue, 2, 1);
    return instrument ? synthesizer : effect;
}

// What save wrote, through the host's growable stream.
Blob saved(const std::function<ResultCode(IBStream*)>& save) {
    auto bytes = platform::NSMutableData::data();
    {
        IPtr<NSMutableDataIBStream> stream(new NSMutableDataIBStream(bytes));
        check(save(stream.get()) == resultOk, "a half saves its state");
    }
    return Blob(bytes->bytes(), bytes->bytes() + bytes->length());
}

ResultCode loaded(const Blob& blob, const std::function<ResultCode(IBStream*)>& load) {
    IPtr<NSDataIBStream> stream(new NSDataIBStream(platform::NSData::dataWithBytes(blob.data(), blob.size())));
    return load(stream.get());
}

std::vector<ParamValue> controllerValues(IEditController& controller) {
    std::vector<ParamValue> values;
    for (int32 i = 0; i < controller.countParameters(); ++i) {
        ParameterInfo info{};
        if (controller.describeParameter(i, info) == resultOk) values.push_back(controller.getNormalizedValue(info.id));
    }
    return values;
}

int32 versionOf(const Blob& blob) {
    int32 version = 0;
    if (blob.size() >= 8) std::memcpy(&version, blob.data() + 4, sizeof version);
    return version;
}

// An accepted blob saves as it was read (when it has the newest version), and that save is
// stable.
void checkSavedAgain(const Blob& blob, int32 newestVersion, const std::function<ResultCode(IBStream*)>& load,
                     const std::function<ResultCode(IBStream*)>& save) {
    const Blob first = saved(save);
    if (versionOf(blob) == newestVersion)
        check(first.size() <= blob.size() && std::equal(first.begin(), first.end(), blob.begin()),
              "an accepted blob is saved as it was read");
    check(loaded(first, load) == resultOk, "a saved state loads");
    check(saved(save) == first, "loading a saved state changes nothing");
}

void processorBlob(Example& e, const Blob& blob) {
    IComponent& processor = *e.processor;
    IEditController& controller = *e.controller;
    const auto processorLoad = [&](IBStream* s) { return processor.loadState(s); };
    const auto processorSave = [&](IBStream* s) { return processor.saveState(s); };
    const Blob processorBefore = saved(processorSave);
    const std::vector<ParamValue> controllerBefore = controllerValues(controller);

    const ResultCode processorResult = loaded(blob, processorLoad);
    const ResultCode controllerResult = loaded(blob, [&](IBStream* s) { return controller.loadComponentState(s); });
    check(processorResult == resultOk || processorResult == resultFalse, "the processor answers ok or false");
    check(processorResult == controllerResult, "both halves accept or refuse a processor state alike");
    if (processorResult != resultOk) {
        check(saved(processorSave) == processorBefore, "a refused state leaves the processor");
        check(controllerValues(controller) == controllerBefore, "a refused state leaves the controller");
        return;
    }
    for (int32 i = 0; i < controller.countParameters(); ++i) {
        ParameterInfo info{};
        if (controller.describeParameter(i, info) != resultOk) continue;
        const std::optional<ParamValue> value = e.processorValue(processor, info.id);
        if (value) check(controller.getNormalizedValue(info.id) == *value, "both halves hold the loaded values", info.id);
    }
    checkSavedAgain(blob, e.newestProcessorVersion, processorLoad, processorSave);
}

void controllerBlob(Example& e, const Blob& blob) {
    IEditController& controller = *e.controller;
    const auto load = [&](IBStream* s) { return controller.loadState(s); };
    const auto save = [&](IBStream* s) { return controller.saveState(s); };
    const Blob before = saved(save);
    const std::vector<ParamValue> valuesBefore = controllerValues(controller);
    const ResultCode result = loaded(blob, load);
    check(result == resultOk || result == resultFalse, "the controller answers ok or false");
    if (result != resultOk) {
        check(saved(save) == before, "a refused controller state leaves the controller");
        check(controllerValues(controller) == valuesBefore, "a refused controller state leaves the values");
        return;
    }
    checkSavedAgain(blob, e.newestControllerVersion, load, save);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const Blob blob(data + 1, data + size);
    Example& e = example(choice & 1);
    if (choice & 2)
        controllerBlob(e, blob);
    else
        processorBlob(e, blob);
    return 0;
}
