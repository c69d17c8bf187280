/*
 * Holds an audio unit's busses and decides which format changes they accept. A bus starts out on
 * its own, and gathering it into an array gives it its type, its position and a weak link to the
 * owning unit. From then on a real format change needs that unit's consent.
 */
#include "platform/auaudiounitbus.h"

#include "statusfailure.h"

namespace platform {

std::shared_ptr<AUAudioUnitBus> AUAudioUnitBus::initWithFormat(std::shared_ptr<AVAudioFormat> format,
                                                              NSError* outError) {
    if (!format) {
        failWithStatus(outError, kAudioUnitErr_InvalidParameter);
        return nullptr;
    }
    return std::shared_ptr<AUAudioUnitBus>(new AUAudioUnitBus(std::move(format)));
}

bool AUAudioUnitBus::setFormat(std::shared_ptr<AVAudioFormat> format, NSError* outError) {
    if (!format) {
        failWithStatus(outError, kAudioUnitErr_InvalidParameter);
        return false;
    }
    // An equal format skips both the channel limit and the owner's say, since nothing about the
    // bus changes.
    if (format->isEqual(*busFormat)) {
        busFormat = std::move(format);
        return true;
    }
    if (format->channelCount() > maxChannels) {
        failWithStatus(outError, kAudioUnitErr_FormatNotSupported);
        return false;
    }
    // A bus that is in no array, or whose owner is gone, has nobody to ask, so the change goes
    // through.
    if (const auto audioUnit = owner.lock()) {
        if (!audioUnit->shouldChangeToFormat(format, shared_from_this())) {
            failWithStatus(outError, kAudioUnitErr_FormatNotSupported);
            return false;
        }
    }
    busFormat = std::move(format);
    return true;
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnitBusArray::initWithAudioUnit(
    std::weak_ptr<AUAudioUnitBusOwner> audioUnit, AUAudioUnitBusType busType,
    std::vector<std::shared_ptr<AUAudioUnitBus>> busses) {
    if (busType != AUAudioUnitBusTypeInput && busType != AUAudioUnitBusTypeOutput) return nullptr;
    std::shared_ptr<AUAudioUnitBusArray> array(new AUAudioUnitBusArray());
    array->owner = std::move(audioUnit);
    array->type = busType;
    for (auto& bus : busses) {
        if (!bus) continue;
        bus->type = busType;
        // Positions count only the busses kept: {a, null, b} puts a at 0 and b at 1.
        bus->position = array->buses.size();
        bus->owner = array->owner;
        array->buses.push_back(std::move(bus));
    }
    return array;
}

std::shared_ptr<AUAudioUnitBus> AUAudioUnitBusArray::objectAtIndexedSubscript(std::size_t index) const {
    return index < buses.size() ? buses[index] : nullptr;
}

} // namespace platform
