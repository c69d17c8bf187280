/*
 * Settles channel counts for bus 0 of an audio unit from its capability pairs, the bus's maximum
 * and the bus's current format. Nothing is changed on the unit: the engine asks when connecting,
 * and the session asks again when starting and then sets the formats. The input count is settled
 * first, because the output count depends on it.
 */
#include "channelnegotiation.h"

#include <vector>

namespace platform {

namespace {

struct Pair {
    std::int64_t in;
    std::int64_t out;
};

std::vector<Pair> capabilities(AUAudioUnit& unit) {
    std::vector<Pair> pairs;
    const auto array = unit.channelCapabilities();
    if (!array) return pairs;
    // The flat array holds input and output by turns; the i + 1 test leaves out an unpaired last
    // number.
    for (std::size_t i = 0; i + 1 < array->count(); i += 2)
        pairs.push_back({array->objectAtIndex(i).integerValue(), array->objectAtIndex(i + 1).integerValue()});
    return pairs;
}

// A capability of -1 fits 6 channels, 2 fits 2, and 2 does not fit 1.
bool fits(std::int64_t capability, std::uint32_t channels) { return capability < 0 || capability == channels; }

std::shared_ptr<AUAudioUnitBus> firstBus(const std::shared_ptr<AUAudioUnitBusArray>& buses) {
    return buses && buses->count() > 0 ? buses->objectAtIndexedSubscript(0) : nullptr;
}

std::uint32_t channelsOf(const std::shared_ptr<AUAudioUnitBus>& bus) {
    return bus && bus->format() ? bus->format()->channelCount() : 0;
}

} // namespace

std::uint32_t negotiatedInputChannels(AUAudioUnit& unit, std::uint32_t wanted) {
    const auto bus = firstBus(unit.inputBusses());
    if (!bus) return 0;
    if (wanted == 0 || wanted > bus->maximumChannelCount()) return channelsOf(bus);
    const auto pairs = capabilities(unit);
    // Without stated capabilities the bus's maximum is the sole limit.
    if (pairs.empty()) return wanted;
    for (const Pair& pair : pairs)
        if (fits(pair.in, wanted)) return wanted;
    return channelsOf(bus);
}

std::uint32_t negotiatedOutputChannels(AUAudioUnit& unit, std::uint32_t inputChannels, std::uint32_t wanted) {
    const auto bus = firstBus(unit.outputBusses());
    if (!bus) return 0;
    const std::uint32_t candidate = wanted ? wanted : channelsOf(bus);
    const auto pairs = capabilities(unit);
    if (candidate <= bus->maximumChannelCount()) {
        if (pairs.empty()) return candidate;
        for (const Pair& pair : pairs)
            if (fits(pair.in, inputChannels) && fits(pair.out, candidate)) return candidate;
    }
    // The wanted count did not fit, so the first pair that accepts the input decides. With pairs
    // (1,1) and (2,2), 1 channel in and 2 wanted, the result is 1. A negative output is passed
    // over, since it names no count to return.
    for (const Pair& pair : pairs)
        if (fits(pair.in, inputChannels) && pair.out > 0 && pair.out <= bus->maximumChannelCount())
            return static_cast<std::uint32_t>(pair.out);
    return channelsOf(bus);
}

} // namespace platform
