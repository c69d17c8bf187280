// Fuzzes AUv3Wrapper::setFullState with dictionaries built from the input, as a host restores
// them from its documents: arbitrary keys and value types (texts, numbers, arrays, dictionaries,
// byte buffers), "Processor State" and "Controller State" missing, empty, of another type or
// holding arbitrary bytes, around a mock stereo effect (made once) whose load and save answers
// also come from the input. A model follows the states the mock holds. Checks:
//   - a dictionary without a non-empty processor blob loads nothing; with one, the processor
//     loads it, and the controller loads both blobs when a controller blob (a byte buffer) is
//     there;
//   - fullState afterwards holds exactly what the plug-in's halves save: their current states,
//     or empty blobs for a half whose save fails, beside the platform's own entries, which a
//     loaded dictionary never changes;
//   - a null dictionary changes nothing.
#include "platform/nsarray.h"
#include "platform/nsdictionary.h"
#include "support/fuzzcheck.h"
#include "support/wrapperrig.h"
#include "testsupport/mockpresets.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using fuzzsupport::check;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* processorKey = "Processor State";
constexpr const char* controllerKey = "Controller State";

std::string key(FuzzedDataProvider& in) {
    static const char* const common[] = {processorKey, controllerKey, "type", "subtype", "manufacturer", "version", "name", ""};
    return in.ConsumeBool() ? common[in.ConsumeIntegralInRange<int>(0, 7)] : in.ConsumeRandomLengthString(12);
}

platform::Value value(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange<int>(0, depth < 3 ? 7 : 5)) {
    case 0:
    case 1: {
        const Bytes bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 48));
        if (in.ConsumeBool()) return platform::Value(platform::NSMutableData::dataWithBytes(bytes.data(), bytes.size()));
        return platform::Value(platform::NSData::dataWithBytes(bytes.data(), bytes.size()));
    }
    case 2: return platform::Value(in.ConsumeRandomLengthString(12));
    case 3: return platform::Value(in.ConsumeIntegral<int64_t>());
    case 4: return platform::Value(in.ConsumeFloatingPoint<double>());
    case 5: return platform::Value(in.ConsumeBool());
    case 6: {
        std::vector<platform::Value> elements;
        for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) elements.push_back(value(in, depth + 1));
        return platform::Value(platform::NSArray::arrayWithObjects(std::move(elements)));
    }
    default: {
        platform::NSDictionary::Entries entries;
        for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) entries.insert_or_assign(key(in), value(in, depth + 1));
        return platform::Value(platform::NSDictionary::dictionaryWithEntries(std::move(entries)));
    }
    }
}

Bytes bytesOf(const std::shared_ptr<platform::NSData>& data) {
    return data ? Bytes(data->bytes(), data->bytes() + data->length()) : Bytes{};
}

struct Rig {
    Rig() {
        fuzzsupport::loadModule("22");
        testsupport::PluginConfig config = testsupport::stereoEffectConfig();
        config.component.processRecordCapacity = 0;
        config.controller.editor.reset();
        plugin = testsupport::MockPlugin::create(config, 64);
        fuzzsupport::hostPlugin(plugin);
        unit = fuzzsupport::makeWrapper();
        check(unit && unit->editcontroller() && unit->hasProcessor(), "the wrapper loads the mock");
        processorModel = config.component.stateBytes;
        controllerModel = config.controller.stateBytes;
        platformEntries = fullStateWithoutBlobs();
    }

    platform::NSDictionary::Entries fullStateWithoutBlobs() {
        platform::NSDictionary::Entries entries = unit->fullState()->entries();
        entries.erase(processorKey);
        entries.erase(controllerKey);
        return entries;
    }

    std::shared_ptr<testsupport::MockPlugin> plugin;
    std::shared_ptr<AUv3Wrapper> unit;
    Bytes processorModel;
    Bytes controllerModel;
    platform::NSDictionary::Entries platformEntries;
};

ResultCode result(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<int>(0, 3) != 0 ? resultOk : resultFalse; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    FuzzedDataProvider in(data, size);
    testsupport::PluginConfig& config = rig.plugin->config();
    config.component.loadStateResult = result(in);
    config.component.saveStateResult = result(in);
    config.controller.loadStateResult = result(in);
    config.controller.loadComponentStateResult = result(in);
    config.controller.saveStateResult = result(in);

    while (in.remaining_bytes() > 0) {
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
            rig.unit->setFullState(nullptr);
        } else {
            platform::NSDictionary::Entries entries;
            for (int i = in.ConsumeIntegralInRange<int>(0, 6); i > 0; --i) entries.insert_or_assign(key(in), value(in, 0));
            const auto state = platform::NSDictionary::dictionaryWithEntries(std::move(entries));
            const std::shared_ptr<platform::NSData> processorBlob = state->objectForKey(processorKey).data();
            const std::shared_ptr<platform::NSData> controllerBlob = state->objectForKey(controllerKey).data();
            rig.unit->setFullState(state);
            if (processorBlob && processorBlob->length() > 0) {
                if (config.component.loadStateResult == resultOk) rig.processorModel = bytesOf(processorBlob);
                if (controllerBlob && config.controller.loadStateResult == resultOk) rig.controllerModel = bytesOf(controllerBlob);
            }
        }
        const auto saved = rig.unit->fullState();
        check(saved != nullptr, "there is a full state");
        const auto processorSaved = saved->objectForKey(processorKey).data();
        const auto controllerSaved = saved->objectForKey(controllerKey).data();
        check(processorSaved && controllerSaved, "both blobs are always there");
        check(bytesOf(processorSaved) == (config.component.saveStateResult == resultOk ? rig.processorModel : Bytes{}),
              "the processor blob is what the processor saves");
        check(bytesOf(controllerSaved) == (config.controller.saveStateResult == resultOk ? rig.controllerModel : Bytes{}),
              "the controller blob is what the controller saves");
        check(rig.fullStateWithoutBlobs() == rig.platformEntries, "the platform's entries stay as they were");
    }
    fuzzsupport::runMainThread();
    return 0;
}
