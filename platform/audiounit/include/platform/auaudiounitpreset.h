// AUAudioUnitPreset: a preset an audio unit offers or a host made, by number and name. A number
// of 0 or more is the audio unit's own (a factory preset's index); a negative number marks a
// preset of the host's. The name may be nil. A main-thread object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class AUAudioUnitPreset {
public:
    // A preset numbered 0 with no name. [main-thread]
    static std::shared_ptr<AUAudioUnitPreset> preset() { return std::make_shared<AUAudioUnitPreset>(); }

    // [main-thread]
    std::int64_t number() const { return presetNumber; }
    // [main-thread]
    void setNumber(std::int64_t number) { presetNumber = number; }
    // Nil (no value) until set. [main-thread]
    const std::optional<std::string>& name() const { return presetName; }
    // [main-thread]
    void setName(std::optional<std::string> name) { presetName = std::move(name); }

    // A host's preset rather than one of the audio unit's. [main-thread]
    bool isHostPreset() const { return presetNumber < 0; }

private:
    std::int64_t presetNumber = 0;
    std::optional<std::string> presetName;
};

} // namespace platform
