// Saved states: both halves round-trip their own blobs and refuse anything else untouched.
#include "hostfakes.h"
#include "instrumentrig.h"

#include "examples/programchange.h"
#include "examples/statestream.h"
#include "hosting/nsdataibstream.h"
#include "examples/instrument/controller.h"
#include "examples/instrument/programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace instrumenttest;

namespace {

// Bytes written by save.
std::shared_ptr<platform::NSMutableData> saved(const std::function<ResultCode(IBStream*)>& save) {
    auto bytes = platform::NSMutableData::data();
    {
        // The stream gets a scope of its own, so it is gone before the bytes are handed back.
        NSMutableDataIBStream stream(bytes);
        EXPECT_EQ(resultOk, save(&stream));
    }
    return bytes;
}

// A blob written field by field.
std::shared_ptr<platform::NSMutableData> blob(const std::function<void(Examples::StateWriter&)>& fill) {
    auto bytes = platform::NSMutableData::data();
    {
        NSMutableDataIBStream stream(bytes);
        Examples::StateWriter writer(&stream);
        fill(writer);
    }
    return bytes;
}

// Hands the result back unchecked, because the tests use it for blobs that must load and for blobs
// that must be refused. A new stream for each call means that reading starts at the first byte
// even when the same blob is loaded twice.
ResultCode load(const std::shared_ptr<platform::NSMutableData>& bytes, const std::function<ResultCode(IBStream*)>& load) {
    NSDataIBStream stream(bytes);
    return load(&stream);
}

// A copy taken by value, with the parameter identifiers as indices, so two processors, or one
// processor before and after a load, can be compared with a single EXPECT_EQ.
Instrument::ParameterValues valuesOf(Instrument::Processor& processor) {
    Instrument::ParameterValues values{};
    for (int32 id = 0; id < Instrument::parameterCount; ++id) values[id] = processor.parameterValue(id);
    return values;
}

} // namespace

TEST(InstrumentState, BothHalvesRestoreWhatTheySaved) {
    InstrumentRig rig;
    rig.setParameter(Instrument::programId, Examples::normalizedFromProgram(3, Instrument::programCount));
    rig.setParameter(Instrument::releaseId, 0.125);
    rig.setParameter(Instrument::mpeId, 0.0);
    rig.setParameter(Instrument::pitchBendId, 0.875);
    // Parameter changes reach the processor with a block, so one has to run before the state is
    // saved.
    rig.block(16);
    const auto processorBlob = saved([&](IBStream* s) { return rig.processor().saveState(s); });

    auto restored = makeProcessor();
    ASSERT_EQ(resultOk, load(processorBlob, [&](IBStream* s) { return restored->loadState(s); }));
    EXPECT_EQ(valuesOf(rig.processor()), valuesOf(*restored));
    // Checked against the number itself as well: comparing the two processors would also pass if
    // both had kept the default. 0.875 is exact in binary, so equality is fair here.
    EXPECT_EQ(0.875, restored->parameterValue(Instrument::pitchBendId));

    auto controller = makeController();
    // The controller takes the processor's blob through loadComponentState. Its own blob, which
    // carries the tuning range, goes through loadState further down.
    ASSERT_EQ(resultOk, load(processorBlob, [&](IBStream* s) { return controller->loadComponentState(s); }));
    for (int32 id = 0; id < Instrument::parameterCount; ++id)
        EXPECT_EQ(rig.processor().parameterValue(id), controller->getNormalizedValue(id));

    // 12 differs from the 48 that a new controller starts with, so finding it in the other
    // controller proves that it came from the blob.
    ASSERT_EQ(true, controller->setTuningRange(12));
    const auto controllerBlob = saved([&](IBStream* s) { return controller->saveState(s); });
    auto other = makeController();
    RecordingHandler handler;
    // Attached before the load, since the restart request is made during it.
    other->attachComponentHandler(&handler);
    ASSERT_EQ(resultOk, load(controllerBlob, [&](IBStream* s) { return other->loadState(s); }));
    EXPECT_EQ(12, other->tuningRange());
    EXPECT_EQ(std::vector<int32>{restartNoteExpression}, handler.restarts) << "the tuning range changed";
    // Locals are destroyed in reverse order, so handler goes before the controller. Detaching it
    // here keeps the controller from being left with a pointer to a dead object.
    other->attachComponentHandler(nullptr);
}

TEST(InstrumentState, AVersion1StateFromBeforePitchBendLoadsWithTheBendCentred) {
    const auto version1 = blob([](Examples::StateWriter& w) {
        w.header("OIPr", 1);
        // The program is stored as a whole number, here 2, and not as the normalized value that
        // the parameter holds. The expected values below convert it.
        w.writeInt32(2);
        for (const double value : {0.125, 0.25, 0.375, 0.625, 0.0}) w.writeDouble(value); // Attack .. MPE
    });
    Instrument::ParameterValues expected{};
    expected[Instrument::programId] = Examples::normalizedFromProgram(2, Instrument::programCount);
    expected[Instrument::attackId] = 0.125;
    expected[Instrument::releaseId] = 0.25;
    expected[Instrument::brightnessId] = 0.375;
    expected[Instrument::volumeId] = 0.625;
    expected[Instrument::mpeId] = 0.0;
    expected[Instrument::pitchBendId] = 0.5;

    InstrumentRig rig; // bent before the load: the old state has the wheel at rest
    // Bent fully up here, and the controller fully down further on, so the 0.5 found after the
    // load can only have been set by the load. Had either kept its old value, the comparison would
    // fail.
    rig.setParameter(Instrument::pitchBendId, 1.0);
    rig.block(16);
    ASSERT_EQ(resultOk, load(version1, [&](IBStream* s) { return rig.processor().loadState(s); }));
    EXPECT_EQ(expected, valuesOf(rig.processor()));

    auto controller = makeController();
    controller->setNormalizedValue(Instrument::pitchBendId, 0.0);
    ASSERT_EQ(resultOk, load(version1, [&](IBStream* s) { return controller->loadComponentState(s); }));
    for (int32 id = 0; id < Instrument::parameterCount; ++id) EXPECT_EQ(expected[id], controller->getNormalizedValue(id));

    // Saved again, it is a version 2 state.
    const auto again = saved([&](IBStream* s) { return rig.processor().saveState(s); });
    // Tag, version and program take 4 bytes each and the six values 8 bytes each: 12 + 48 = 60
    // bytes.
    ASSERT_EQ(std::size_t{4 + 4 + 4 + 6 * 8}, again->length());
    int32 version = 0;
    // The version follows the four tag bytes. Copying the bytes avoids reading an int32 through a
    // pointer that may not be aligned for one.
    std::memcpy(&version, again->bytes() + 4, sizeof version);
    EXPECT_EQ(2, version);
}

TEST(InstrumentState, RefusedBlobsLeaveEveryValueAsItWas) {
    const char tag[4] = {'O', 'I', 'P', 'r'};
    // Version 1 holds five values, version 2 six (with Pitch Bend).
    const auto good = [&](Examples::StateWriter& w, int32 version, int32 program, double value) {
        w.header(tag, version);
        w.writeInt32(program);
        // Versions other than 1 get the six values of version 2. The blobs marked 0 and 3 are
        // therefore complete in length, and their version number is what gets them refused.
        for (int i = 0; i < (version == 1 ? 5 : 6); ++i) w.writeDouble(value);
    };
    struct Case {
        const char* what;
        std::function<void(Examples::StateWriter&)> fill;
    };
    // Not a number fails both "below 0" and "above 1", so a range check written as those two
    // comparisons would let it pass; it has a case of its own. A program equal to programCount is
    // the first index past the end.
    const Case cases[] = {
        {"empty", [](Examples::StateWriter&) {}},
        {"another tag", [&](Examples::StateWriter& w) {
             // This is a well-formed blob of the controller's, so the tag alone must turn it away.
             w.header("OICo", 1);
             w.writeInt32(48);
         }},
        {"a newer version", [&](Examples::StateWriter& w) { good(w, 3, 1, 0.5); }},
        {"version 0", [&](Examples::StateWriter& w) { good(w, 0, 1, 0.5); }},
        {"cut short", [&](Examples::StateWriter& w) {
             w.header(tag, 1);
             w.writeInt32(1);
             w.writeDouble(0.5);
         }},
        {"version 2 without the bend", [&](Examples::StateWriter& w) {
             w.header(tag, 2);
             w.writeInt32(1);
             // Five values would complete a version 1 body. The reader has to go by the version in
             // the header and not by how much data happens to be there.
             for (int i = 0; i < 5; ++i) w.writeDouble(0.5);
         }},
        {"version 2 cut inside the bend", [&](Examples::StateWriter& w) {
             w.header(tag, 2);
             w.writeInt32(1);
             for (int i = 0; i < 5; ++i) w.writeDouble(0.5);
             // These 4 bytes are half of the 8 that the sixth value needs.
             w.writeInt32(0);
         }},
        {"a value above 1", [&](Examples::StateWriter& w) { good(w, 1, 1, 1.5); }},
        {"a bend below 0", [&](Examples::StateWriter& w) {
             w.header(tag, 2);
             w.writeInt32(1);
             for (int i = 0; i < 5; ++i) w.writeDouble(0.5);
             // The program and the first five values are good and the fault comes last. A reader
             // that applied values as it went would have changed them by now, which the comparison
             // with before would show.
             w.writeDouble(-0.25);
         }},
        {"no number", [&](Examples::StateWriter& w) { good(w, 1, 1, std::numeric_limits<double>::quiet_NaN()); }},
        {"no such program", [&](Examples::StateWriter& w) { good(w, 1, Instrument::programCount, 0.5); }},
    };
    auto processor = makeProcessor();
    auto controller = makeController();
    const Instrument::ParameterValues before = valuesOf(*processor);
    // The same processor and controller go through the whole table, so a value disturbed by one
    // refusal also shows in the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = blob(c.fill);
        EXPECT_EQ(resultFalse, load(bytes, [&](IBStream* s) { return processor->loadState(s); }));
        EXPECT_EQ(resultFalse, load(bytes, [&](IBStream* s) { return controller->loadComponentState(s); }));
        EXPECT_EQ(before, valuesOf(*processor));
        for (int32 id = 0; id < Instrument::parameterCount; ++id)
            EXPECT_EQ(before[id], controller->getNormalizedValue(id));
    }
    // The controller's own blob: a tuning range outside 1..96 and the processor's blob.
    for (const int32 range : {0, 97}) {
        // 0 and 97 are the nearest whole numbers outside the allowed range, one at each end.
        const auto bytes = blob([&](Examples::StateWriter& w) {
            w.header("OICo", 1);
            w.writeInt32(range);
        });
        EXPECT_EQ(resultFalse, load(bytes, [&](IBStream* s) { return controller->loadState(s); }));
    }
    const auto processorBlob = saved([&](IBStream* s) { return processor->saveState(s); });
    EXPECT_EQ(resultFalse, load(processorBlob, [&](IBStream* s) { return controller->loadState(s); }));
    // Still the starting value after three refused blobs.
    EXPECT_EQ(48, controller->tuningRange());

    // A missing stream is the caller's mistake and is reported as resultInvalidArgument, unlike
    // resultFalse for a stream whose contents are refused.
    EXPECT_EQ(resultInvalidArgument, processor->loadState(nullptr));
    EXPECT_EQ(resultInvalidArgument, processor->saveState(nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->loadComponentState(nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->loadState(nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->saveState(nullptr));
}
