// AUAudioUnitBus and AUAudioUnitBusArray: an audio unit's input or output buses, each with a
// format that a host may change within the bus's maximum channel count and with the consent of
// the audio unit that owns the bus.
//
// The audio unit is reached through the small AUAudioUnitBusOwner interface: a bus array made
// for an audio unit records it, weakly, as the owner of each of its buses, and a bus's setFormat
// asks that owner's shouldChangeToFormat. A bus without an owner (not in an array, or whose audio
// unit is gone) applies only its own rule.
//
// Buses and arrays are main-thread objects: formats, names and limits change on the main thread.
// Another thread may read format() of a bus whose format nobody changes meanwhile (the render
// path reads its private buses' formats while render resources are allocated).
#pragma once

#include "platform/avaudioformat.h"
#include "platform/nserror.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AUAudioUnitBus;

enum AUAudioUnitBusType : std::int64_t {
    AUAudioUnitBusTypeInput = 1,
    AUAudioUnitBusTypeOutput = 2,
};

// The audio unit behind a bus array, as its buses see it.
class AUAudioUnitBusOwner {
public:
    virtual ~AUAudioUnitBusOwner() = default;

    // Whether bus may change to format; asked by AUAudioUnitBus::setFormat after the bus's own
    // checks passed. [main-thread]
    virtual bool shouldChangeToFormat(const std::shared_ptr<AVAudioFormat>& format,
                                      const std::shared_ptr<AUAudioUnitBus>& bus) = 0;
};

class AUAudioUnitBus : public std::enable_shared_from_this<AUAudioUnitBus> {
public:
    // A bus with format, named "", enabled, whose maximum channel count is
    // AVAudioFormat::kMaxChannelCount. Null for a null format, with kAudioUnitErr_InvalidParameter
    // in *outError (when outError is not null). [main-thread]
    static std::shared_ptr<AUAudioUnitBus> initWithFormat(std::shared_ptr<AVAudioFormat> format, NSError* outError);

    // [main-thread; any-thread while nobody changes it]
    std::shared_ptr<AVAudioFormat> format() const { return busFormat; }
    // Takes format when it is not null, its channel count is at most maximumChannelCount, and the
    // owner agrees; a format equal to the current one is taken without asking the owner. On
    // refusal the format stays and *outError (when outError is not null) is an
    // NSOSStatusErrorDomain error: kAudioUnitErr_InvalidParameter for a null format,
    // kAudioUnitErr_FormatNotSupported otherwise. [main-thread]
    bool setFormat(std::shared_ptr<AVAudioFormat> format, NSError* outError);

    // [main-thread]
    AUAudioChannelCount maximumChannelCount() const { return maxChannels; }
    // Limits later format changes; the current format stays. [main-thread]
    void setMaximumChannelCount(AUAudioChannelCount count) { maxChannels = count; }

    // [main-thread]
    const std::string& name() const { return busName; }
    // [main-thread]
    void setName(std::string name) { busName = std::move(name); }

    // [main-thread]
    bool isEnabled() const { return enabled; }
    // [main-thread]
    void setEnabled(bool isEnabled) { enabled = isEnabled; }

    // Set by the bus array that holds the bus: its type, the bus's position in it, its audio unit
    // (null when none or gone). [main-thread]
    AUAudioUnitBusType busType() const { return type; }
    // [main-thread]
    std::size_t index() const { return position; }
    // [main-thread]
    std::shared_ptr<AUAudioUnitBusOwner> ownerAudioUnit() const { return owner.lock(); }

private:
    friend class AUAudioUnitBusArray;
    explicit AUAudioUnitBus(std::shared_ptr<AVAudioFormat> format) : busFormat(std::move(format)) {}

    std::shared_ptr<AVAudioFormat> busFormat;
    AUAudioChannelCount maxChannels = AVAudioFormat::kMaxChannelCount;
    std::string busName;
    bool enabled = true;
    AUAudioUnitBusType type = AUAudioUnitBusTypeInput;
    std::size_t position = 0;
    std::weak_ptr<AUAudioUnitBusOwner> owner;
};

class AUAudioUnitBusArray {
public:
    // An array of busses (null entries are left out) for audioUnit; each bus records the array's
    // type, its position and audioUnit as its owner (a bus moved into a second array takes that
    // array's). Null for a bus type other than input (1) or output (2). [main-thread]
    static std::shared_ptr<AUAudioUnitBusArray> initWithAudioUnit(std::weak_ptr<AUAudioUnitBusOwner> audioUnit,
                                                                  AUAudioUnitBusType busType,
                                                                  std::vector<std::shared_ptr<AUAudioUnitBus>> busses);

    // [main-thread]
    std::size_t count() const { return buses.size(); }
    // The bus at index; null when index is not below count. [main-thread]
    std::shared_ptr<AUAudioUnitBus> objectAtIndexedSubscript(std::size_t index) const;
    // [main-thread]
    std::shared_ptr<AUAudioUnitBus> operator[](std::size_t index) const { return objectAtIndexedSubscript(index); }
    // [main-thread]
    const std::vector<std::shared_ptr<AUAudioUnitBus>>& allBusses() const { return buses; }

    // [main-thread]
    AUAudioUnitBusType busType() const { return type; }
    // Null when the audio unit is gone. [main-thread]
    std::shared_ptr<AUAudioUnitBusOwner> ownerAudioUnit() const { return owner.lock(); }

private:
    AUAudioUnitBusArray() = default;

    std::weak_ptr<AUAudioUnitBusOwner> owner;
    AUAudioUnitBusType type = AUAudioUnitBusTypeInput;
    std::vector<std::shared_ptr<AUAudioUnitBus>> buses;
};

} // namespace platform
