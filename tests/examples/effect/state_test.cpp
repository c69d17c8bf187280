// The two state blobs: what a save holds comes back on load, into either half, and every damaged
// or foreign blob is refused without changing a value.
#include "effecttestsupport.h"

#include "examples/effect/effectstate.h"
#include "examples/effect/programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace effecttest;

namespace {

// A processor whose every saved value differs from its default.
IPtr<EffectProcessor> editedProcessor() {
    // Six changes are queued on one block, and a single process call hands them over. Tests that
    // compare against a fresh processor rely on each edit leaving the default, so a parameter
    // added to the saved state needs an edit here too.
    auto processor = makeProcessor();
    StereoBlock block(16);
    block.change(programId, 0.5);
    block.change(bypassId, 1.0);
    block.change(gainId, gainNormalized(-7.5));
    block.change(mixId, 0.3);
    block.change(cutoffId, cutoffNormalized(1500.0));
    block.change(lookaheadId, lookaheadNormalized(3.0));
    block.process(*processor);
    return processor;
}

// Reads in table order, so two snapshots of one controller can be compared element by element with
// ==.
std::vector<ParamValue> controllerValues(EffectController& controller) {
    std::vector<ParamValue> result;
    for (const ParameterSpec& spec : parameterTable()) result.push_back(controller.getNormalizedValue(spec.id));
    return result;
}

std::vector<ParamValue> processorValues(EffectProcessor& processor) {
    std::vector<ParamValue> result;
    for (std::size_t i = 0; i < parameterCount; ++i) result.push_back(processor.normalizedValue(ParamIndex(i)));
    return result;
}

// A copy of blob with bytes at offset replaced.
template <class T>
Blob patched(Blob blob, std::size_t offset, T value) {
    // The type of value decides how many bytes are overwritten, which is why callers spell out
    // int32 or std::uint32_t. Nothing checks the range: offset plus sizeof value must stay within
    // the blob.
    std::memcpy(blob.data() + offset, &value, sizeof value);
    return blob;
}

} // namespace

TEST(EffectState, processorStateRestoresBothHalves) {
    auto original = editedProcessor();
    // Starts as a failure, so the assertion below passes only if saved really reports the result
    // of saveState.
    ResultCode result = resultFalse;
    const Blob state = saved([&](IBStream* s) { return original->saveState(s); }, &result);
    ASSERT_EQ(resultOk, result);
    // Three 4-byte fields (tag at 0, version at 4, program at 8) and five 8-byte doubles from byte
    // 12: 12 + 5 * 8 = 52. The patch offsets further down depend on this layout.
    EXPECT_EQ(52u, state.size());

    auto restored = makeProcessor();
    ASSERT_EQ(resultOk, restored->loadState(readerOf(state)));
    // Exact equality is intended. The program travels as an int32 rather than a double, so its 0.5
    // must also survive the trip through an index.
    for (std::size_t i = 0; i < parameterCount; ++i) {
        if (i == outputLevelIndex) continue; // a meter, not a setting
        EXPECT_EQ(original->normalizedValue(ParamIndex(i)), restored->normalizedValue(ParamIndex(i))) << i;
    }
    // Latency follows from the lookahead, so this shows that the load reached the derived value
    // and not just the stored parameter.
    EXPECT_EQ(original->latencySamples(), restored->latencySamples());

    auto controller = makeController();
    ASSERT_EQ(resultOk, controller->loadComponentState(readerOf(state)));
    for (const ParameterSpec& spec : parameterTable()) {
        if (spec.id == outputLevelId) continue;
        EXPECT_EQ(original->normalizedValue(ParamIndex(*indexOf(spec.id))), controller->getNormalizedValue(spec.id)) << spec.title;
    }
}

TEST(EffectState, controllerStateKeepsTheChosenProgram) {
    auto controller = makeController();
    controller->setNormalizedValue(programId, 0.75);
    const Blob state = saved([&](IBStream* s) { return controller->saveState(s); });
    // Tag, version and program only, 3 * 4 bytes; no parameter values follow.
    EXPECT_EQ(12u, state.size());
    auto other = makeController();
    // A witness set before the load: if loading the controller's own state also applied the
    // program's values, this gain would be overwritten.
    other->setNormalizedValue(gainId, 0.25);
    ASSERT_EQ(resultOk, other->loadState(readerOf(state)));
    EXPECT_EQ(0.75, other->getNormalizedValue(programId));
    EXPECT_EQ(0.25, other->getNormalizedValue(gainId)) << "the program's values come with the component state";
}

TEST(EffectState, damagedProcessorStatesAreRefusedWithoutChangingAnything) {
    const Blob good = saved([&](IBStream* s) { return editedProcessor()->saveState(s); });
    // Each row damages one field of a good blob, so a refusal can come only from the check on that
    // field. Value k sits at 12 + 8 * k; 12 + 32 = 44 is therefore the fifth and last double,
    // which a loader that applied values while reading would reach after changing four others.
    std::vector<std::pair<std::string, Blob>> damaged = {
        {"another tag", patched(good, 0, std::uint32_t{0x43584645})}, // "EFXC", the controller's
        {"a newer version", patched(good, 4, int32{processorStateVersion + 1})},
        {"version 0", patched(good, 4, int32{0})},
        {"a program past the list", patched(good, 8, int32{programCount})},
        {"a negative program", patched(good, 8, int32{-1})},
        {"a value that is not a number", patched(good, 12 + 8, std::numeric_limits<double>::quiet_NaN())},
        {"an infinite value", patched(good, 12 + 16, std::numeric_limits<double>::infinity())},
        {"a value above 1", patched(good, 12 + 32, 1.5)},
        {"a value below 0", patched(good, 12, -0.25)},
    };
    // Every truncation from 0 to 51 bytes, including cuts inside a field. The 51-byte blob lacks
    // only its last byte, so the loader has to read everything before it applies anything.
    for (std::size_t length = 0; length < good.size(); ++length)
        damaged.push_back({std::to_string(length) + " bytes", Blob(good.begin(), good.begin() + length)});

    auto processor = makeProcessor();
    auto controller = makeController();
    controller->setNormalizedValue(mixId, 0.4);
    // Taken once, before all the cases. A value that one blob managed to change would stay
    // changed, so later cases would fail too and the first one reported is the culprit.
    const auto processorBefore = processorValues(*processor);
    const auto controllerBefore = controllerValues(*controller);
    for (const auto& [what, blob] : damaged) {
        EXPECT_EQ(resultFalse, processor->loadState(readerOf(blob))) << what;
        EXPECT_EQ(resultFalse, controller->loadComponentState(readerOf(blob))) << what;
        // A NaN that slipped in would fail here as well, since it compares unequal even to itself.
        EXPECT_EQ(processorBefore, processorValues(*processor)) << what;
        EXPECT_EQ(controllerBefore, controllerValues(*controller)) << what;
    }
}

TEST(EffectState, damagedControllerStatesAreRefusedWithoutChangingAnything) {
    auto source = makeController();
    // Must differ from the 0.0 of a fresh controller; otherwise a program taken from a damaged
    // blob would go unnoticed below.
    source->setNormalizedValue(programId, 0.5);
    const Blob good = saved([&](IBStream* s) { return source->saveState(s); });
    std::vector<std::pair<std::string, Blob>> damaged = {
        {"the processor's tag", patched(good, 0, std::uint32_t{0x50584645})}, // "EFXP"
        {"a newer version", patched(good, 4, int32{controllerStateVersion + 1})},
        {"a program past the list", patched(good, 8, int32{programCount})},
    };
    for (std::size_t length = 0; length < good.size(); ++length)
        damaged.push_back({std::to_string(length) + " bytes", Blob(good.begin(), good.begin() + length)});
    auto controller = makeController();
    for (const auto& [what, blob] : damaged) {
        EXPECT_EQ(resultFalse, controller->loadState(readerOf(blob))) << what;
        EXPECT_EQ(0.0, controller->getNormalizedValue(programId)) << what;
    }
}
