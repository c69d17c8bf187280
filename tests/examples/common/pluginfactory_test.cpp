/*
 * Tests the plug-in factory with a class that can be created and one whose creator returns null.
 * The factory is built from a vendor record and a list of class entries; the tests read the
 * descriptions back by index, then create objects by class id and interface id. A static count of
 * live Probe objects shows whether a create call left an object behind, so each test path has to
 * bring that count back to zero.
 */
#include "examples/pluginfactory.h"

#include "orvanne/iptr.h"
#include "orvanne/mox/component.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvanne;
using Orvanne::Examples::ClassEntry;
using Orvanne::Examples::PluginFactory;

namespace {

// A counted object answering FUnknown only; counts live objects so leaks show.
class Probe final : public FUnknown {
public:
    static inline int live = 0;
    Probe() { ++live; }
    ResultCode queryInterface(const TUID iid, void** obj) override {
        // Answers FUnknown and refuses other interfaces, which lets a test ask for IComponent and
        // reach the failure path after the object has been made.
        if (iidEqual(iid, FUnknown::iid.data)) return answerInterface(static_cast<FUnknown*>(this), obj);
        *obj = nullptr;
        return resultNoInterface;
    }
    uint32 addRef() override { return static_cast<uint32>(++count); }
    uint32 release() override {
        // The object deletes itself on the last release, so live falls to 0 exactly when no
        // reference is left.
        if (--count == 0) {
            --live;
            delete this;
            return 0;
        }
        return static_cast<uint32>(count);
    }

private:
    // Starts at 1 because the creator hands its new object over with one reference already held.
    int count = 1;
};

const FUID probeId(1, 2, 3, 4);
const FUID failingId(5, 6, 7, 8);

IPtr<PluginFactory> makeFactory() {
    std::vector<ClassEntry> classes;
    classes.push_back({probeId, audioModuleClassCategory, "Probe", "Fx", [] { return static_cast<FUnknown*>(new Probe); }});
    // The creator returns null to stand for a class whose construction fails; createObject must
    // turn that into resultInternalError.
    classes.push_back({failingId, componentControllerClassCategory, "Failing", "", [] { return static_cast<FUnknown*>(nullptr); }});
    return IPtr<PluginFactory>(new PluginFactory({"Orvanne Examples", "https://example.invalid", "", "1.0"}, std::move(classes)));
}

} // namespace

TEST(PluginFactory, describesItsClassesAndRefusesIndexesOutside) {
    auto factory = makeFactory();
    ASSERT_EQ(2, factory->classCount());
    ClassInfoRecord info{};
    ASSERT_EQ(resultOk, factory->describeClassExtended(0, info));
    EXPECT_EQ(true, probeId == info.classId);
    EXPECT_EQ(std::string(audioModuleClassCategory), info.category);
    EXPECT_EQ(std::string("Probe"), info.name);
    EXPECT_EQ(std::string("1.0"), info.version);
    ClassInfoBasicRecord basic{};
    EXPECT_EQ(resultOk, factory->describeClass(1, basic));
    EXPECT_EQ(std::string(componentControllerClassCategory), basic.category);
    EXPECT_EQ(resultInvalidArgument, factory->describeClass(2, basic));
    EXPECT_EQ(resultInvalidArgument, factory->describeClassExtended(-1, info));
}

TEST(PluginFactory, createObjectHandsOverOneReferenceAndLeavesNothingOnFailure) {
    auto factory = makeFactory();
    // A non-null start value, so that a result pointer left unwritten would show up as a wrong
    // address.
    void* obj = reinterpret_cast<void*>(1);
    ASSERT_EQ(resultOk, factory->createObject(probeId.data, FUnknown::iid.data, &obj));
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(1, Probe::live);
    // A return of 0 proves the caller held the one and only reference; an extra one kept by the
    // factory would give 1.
    EXPECT_EQ(0u, static_cast<FUnknown*>(obj)->release());
    EXPECT_EQ(0, Probe::live);

    struct Case {
        const FUID* classId;
        const FUID* iid;
        ResultCode result;
    };
    const FUID unknownClass(9, 9, 9, 9);
    const Case cases[] = {
        {&probeId, &Mox::IComponent::iid, resultNoInterface},
        {&unknownClass, &FUnknown::iid, resultInvalidArgument},
        {&failingId, &FUnknown::iid, resultInternalError},
    };
    for (const Case& c : cases) {
        obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.result, factory->createObject(c.classId->data, c.iid->data, &obj));
        EXPECT_EQ(nullptr, obj);
        EXPECT_EQ(0, Probe::live);
    }
    EXPECT_EQ(resultInvalidArgument, factory->createObject(probeId.data, FUnknown::iid.data, nullptr));
}
