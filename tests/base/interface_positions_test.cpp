// Proves, against a separately compiled module, that every operation sits at the position the
// binary contract gives it: the test invokes raw virtual-table slots of the module's objects and
// the module reports which of its operations ran. Positions count queryInterface as 1.
#include "orvanne/mox/interfaces.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// One expected slot: position is the contract's one-based number, and name is the exact text the
// module must report once that slot has run. A spelling difference fails the test just as a wrong
// slot does.
struct Operation {
    int position;
    const char* name;
};

// One interface to check. The name is both the key given to the module's create function and the
// label of failure messages. iid points to the identifier this test was compiled with, which the
// module compares with its own.
struct InterfaceLayout {
    const char* interfaceName;
    const FUID* iid;
    std::vector<Operation> operations; // every position from 4 up to the highest
};

// Written from the contract's tables, not from the headers.
const std::vector<InterfaceLayout>& layouts() {
    // Built once, on the first call. The state operations carry their interface name because
    // loadState is at 13 in IComponent but at 7 in IEditController, and the bare name could not
    // show which one ran. The test probes just the positions listed, so an operation added to an
    // interface needs an entry here.
    static const std::vector<InterfaceLayout> table = {
        {"IPluginFactory2", &IPluginFactory2::iid,
         {{4, "describeFactory"}, {5, "classCount"}, {6, "describeClass"}, {7, "createObject"},
          {8, "describeClassExtended"}}},
        {"IComponent", &IComponent::iid,
         {{4, "startUp"}, {5, "shutDown"}, {6, "controllerClassId"}, {7, "setIoMode"}, {8, "countBuses"},
          {9, "describeBus"}, {10, "routingInfo"}, {11, "setBusActive"}, {12, "activate"},
          {13, "IComponent::loadState"}, {14, "IComponent::saveState"}}},
        {"IAudioProcessor", &IAudioProcessor::iid,
         {{4, "applyBusArrangements"}, {5, "busArrangement"}, {6, "canProcessSampleSize"}, {7, "latencySamples"},
          {8, "configureProcessing"}, {9, "enableProcessing"}, {10, "processBlock"}, {11, "tailSamples"}}},
        {"IEditController", &IEditController::iid,
         {{4, "startUp"}, {5, "shutDown"}, {6, "loadComponentState"}, {7, "IEditController::loadState"},
          {8, "IEditController::saveState"}, {9, "countParameters"}, {10, "describeParameter"},
          {11, "valueToString"}, {12, "stringToValue"}, {13, "normalizedToPlain"}, {14, "plainToNormalized"},
          {15, "getNormalizedValue"}, {16, "setNormalizedValue"}, {17, "attachComponentHandler"},
          {18, "createEditorView"}}},
        {"IEditController2", &IEditController2::iid, {{4, "chooseKnobMode"}}},
        {"IConnectionPoint", &IConnectionPoint::iid, {{4, "connectTo"}, {5, "disconnectFrom"}, {6, "notify"}}},
        {"IUnitInfo", &IUnitInfo::iid,
         {{4, "countUnits"}, {5, "describeUnit"}, {6, "countProgramLists"}, {7, "describeProgramList"},
          {8, "programName"}, {9, "programAttribute"}, {10, "hasProgramPitchNames"}, {11, "programPitchName"},
          {12, "selectedUnit"}, {13, "selectUnit"}, {14, "unitForChannel"}}},
        {"IMidiMapping", &IMidiMapping::iid, {{4, "getControllerAssignment"}}},
        {"INoteExpressionController", &INoteExpressionController::iid,
         {{4, "getNoteExpressionTypeCount"}, {5, "getNoteExpressionTypeInfo"}}},
        {"INoteExpressionPhysicalUIMapping", &INoteExpressionPhysicalUIMapping::iid, {{4, "getPhysicalUIMappings"}}},
        {"IPlugView", &IPlugView::iid,
         {{4, "supportsPlatformType"}, {5, "attachToParent"}, {6, "detachFromParent"}, {7, "onWheel"},
          {8, "onKeyDown"}, {9, "onKeyUp"}, {10, "querySize"}, {11, "applySize"}, {12, "onFocus"},
          {13, "setPlugFrame"}}},
        {"IHostApplication", &IHostApplication::iid, {{4, "getName"}, {5, "createInstance"}}},
        {"IPlugInterfaceSupport", &IPlugInterfaceSupport::iid, {{4, "isPlugInterfaceSupported"}}},
        {"IMessage", &IMessage::iid, {{4, "getMessageID"}, {5, "setMessageID"}, {6, "getAttributes"}}},
        {"IAttributeList", &IAttributeList::iid,
         {{4, "setInt"}, {5, "getInt"}, {6, "setFloat"}, {7, "getFloat"}, {8, "setString"}, {9, "getString"},
          {10, "setBinary"}, {11, "getBinary"}}},
        {"IParamValueQueue", &IParamValueQueue::iid,
         {{4, "getParameterId"}, {5, "getPointCount"}, {6, "getPoint"}, {7, "addPoint"}}},
        {"IParameterChanges", &IParameterChanges::iid,
         {{4, "getParameterCount"}, {5, "getParameterData"}, {6, "addParameterData"}}},
        {"IEventList", &IEventList::iid, {{4, "getEventCount"}, {5, "getEvent"}, {6, "addEvent"}}},
        {"IBStream", &IBStream::iid, {{4, "read"}, {5, "write"}, {6, "seek"}, {7, "tell"}}},
        {"IStreamAttributes", &IStreamAttributes::iid, {{4, "getFileName"}, {5, "getAttributes"}}},
        {"IComponentHandler", &IComponentHandler::iid,
         {{4, "beginEdit"}, {5, "performEdit"}, {6, "endEdit"}, {7, "restartComponent"}}},
        {"IMox3WrapperMPESupport", &IMox3WrapperMPESupport::iid,
         {{4, "enableMPEInputProcessing"}, {5, "setMPEInputDeviceSettings"}}},
        {"IPlugFrame", &IPlugFrame::iid, {{4, "resizeView"}}},
    };
    return table;
}

using CreateProbe = FUnknown* (*)(const char*);
using LastCall = const char* (*)();
// Every operation probed takes at most five integer or pointer arguments (floating-point ones
// travel in other registers); the probe ignores them all.
using RawSlot = std::uintptr_t (*)(void* self, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                   std::uintptr_t);

// Turns a virtual function into a plain function pointer that takes the object as its first
// argument. Positions count from 1 and the table from 0, so position 9 reads table[8]. The index
// is not checked, so callers must pass a position the interface has.
RawSlot slotAt(void* face, int position) {
    // Relies on the object starting with the pointer to its virtual table, as the platform's C++
    // binary interface lays it out.
    void** table = *static_cast<void***>(face);
    return reinterpret_cast<RawSlot>(table[position - 1]);
}

// Loads the module before each test and unloads it afterwards. The objects' code lives in the
// module, so a test must release them before TearDown.
class InterfacePositions : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the module's symbols here, so an unresolved one fails with dlerror's
        // text instead of in the middle of a slot call.
        module = dlopen(POSITION_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        // Found by plain name, which works because the module exports both functions as extern
        // "C".
        create = reinterpret_cast<CreateProbe>(dlsym(module, "positionProbeCreate"));
        lastCall = reinterpret_cast<LastCall>(dlsym(module, "positionProbeLastCall"));
        ASSERT_NE(create, nullptr);
        ASSERT_NE(lastCall, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so module is null here
        // when dlopen failed.
        if (module) dlclose(module);
    }

    void* module = nullptr;
    CreateProbe create = nullptr;
    LastCall lastCall = nullptr;
};

} // namespace

TEST_F(InterfacePositions, EveryOperationLandsOnItsPosition) {
    for (const InterfaceLayout& layout : layouts()) {
        SCOPED_TRACE(layout.interfaceName);
        FUnknown* object = create(layout.interfaceName);
        ASSERT_NE(object, nullptr);

        // The query passes this test's identifier bytes to the module's comparison, so a success
        // shows that both builds agree on them.
        void* face = nullptr;
        ASSERT_EQ(object->queryInterface(layout.iid->data, &face), resultOk) << "identifier bytes differ";
        ASSERT_NE(face, nullptr);
        // Positions 2 and 3: addRef and release, seen through their answers.
        EXPECT_EQ(slotAt(face, 2)(face, 0, 0, 0, 0, 0) & 0xFFFFFFFFu, 3u);
        // Creation gave one reference, the query a second and the addRef above a third, so this
        // release answers 2. The mask is needed because the functions return 32 bits while RawSlot
        // reads a full register, whose upper half is unspecified.
        EXPECT_EQ(slotAt(face, 3)(face, 0, 0, 0, 0, 0) & 0xFFFFFFFFu, 2u);

        // Counts along with the list so that a gap such as 4, 5, 7 is reported.
        int expectedPosition = 4;
        for (const Operation& operation : layout.operations) {
            EXPECT_EQ(operation.position, expectedPosition++) << "the table skips a position";
            // Called for its side effect: it forgets the previous name, so a slot that records
            // nothing yields an empty name and not the one before.
            lastCall();
            // The zeros arrive as null pointers and null references, which works only as long as
            // the probes leave their arguments alone.
            slotAt(face, operation.position)(face, 0, 0, 0, 0, 0);
            EXPECT_EQ(std::string(lastCall()), operation.name) << "position " << operation.position;
        }
        // Gives back the query's reference; the next release gives back the one from creation.
        static_cast<FUnknown*>(face)->release();
        object->release();
    }
}

// Complements the raw calls: here the compiler picks the slot from the header this test includes,
// and the module must still report describeBus.
TEST_F(InterfacePositions, DescribeBusIsNinthAfterTheBaseAndTheFourBeforeIt) {
    FUnknown* object = create("IComponent");
    ASSERT_NE(object, nullptr);
    FUnknownPtr<IComponent> component(object);
    ASSERT_TRUE(component);
    BusRecord record{};
    lastCall();
    component->describeBus(mediaTypeAudio, directionOutput, 0, record);
    EXPECT_STREQ(lastCall(), "describeBus") << "a typed call reaches the same operation";
    // Returns the reference from creation. component is still in scope here and is destroyed at
    // the end of the body, before TearDown unloads the module.
    object->release();
}
