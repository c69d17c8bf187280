// An audio unit of the tests' own whose parameter tree the test sets and replaces, and the small
// tree most tests show:
//
//   Sound (group)
//     Cutoff      address 1   20 .. 20000, "Hz"           continuous
//     Bypass      address 2   0 .. 1, Boolean
//     Shape       address 3   0 .. 2, Indexed: Sine, Square, Saw
//     Envelope (group)
//       Attack    address 5   0 .. 1, "s"                 continuous
//   Level         address 4   -60 .. 0, "dB", read-only    a meter
//
// The tree's text for a value is "<value rounded to 0.1>", so tests can tell the audio unit's
// text from the view's own fallback.
#pragma once

#include "platform/auaudiounit.h"

#include <memory>
#include <string>
#include <vector>

namespace genericviewtest {

inline constexpr platform::AUParameterAddress cutoffAddress = 1;
inline constexpr platform::AUParameterAddress bypassAddress = 2;
inline constexpr platform::AUParameterAddress shapeAddress = 3;
inline constexpr platform::AUParameterAddress levelAddress = 4;
inline constexpr platform::AUParameterAddress attackAddress = 5;

inline constexpr platform::AudioUnitParameterOptions readWrite =
    platform::kAudioUnitParameterFlag_IsReadable | platform::kAudioUnitParameterFlag_IsWritable;

class TreeUnit : public platform::AUAudioUnit {
public:
    // [main-thread]
    static std::shared_ptr<TreeUnit> make(std::shared_ptr<platform::AUParameterTree> tree);

    std::shared_ptr<platform::AUParameterTree> parameterTree() override { return tree; }
    // Installs tree and tells observers of "parameterTree", as a plug-in whose parameters changed.
    void replaceTree(std::shared_ptr<platform::AUParameterTree> tree);

private:
    std::shared_ptr<platform::AUParameterTree> tree;
};

// A parameter; null only when the tree refuses the range.
std::shared_ptr<platform::AUParameter> parameter(std::string name, platform::AUParameterAddress address,
                                                 platform::AUValue min, platform::AUValue max,
                                                 platform::AudioUnitParameterUnit unit =
                                                     platform::kAudioUnitParameterUnit_CustomUnit,
                                                 std::string unitName = "",
                                                 platform::AudioUnitParameterOptions flags = readWrite,
                                                 std::vector<std::string> valueStrings = {});
// The tree pictured above, with its text callback.
std::shared_ptr<platform::AUParameterTree> smallTree();

} // namespace genericviewtest
