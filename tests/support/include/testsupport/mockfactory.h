// MockFactory: the module factory of a mock plug-in (IPluginFactory, and IPluginFactory2 unless
// FactoryConfig::answersFactory2 is false), listing FactoryConfig::classes and creating the mock
// objects they describe.
//
// createObject(classId, iid, obj) finds the class, creates its object and answers the interface
// asked for with one reference for the caller (the object's creation reference is handed over):
// an unknown class gives resultInvalidArgument, a class whose createResult is not resultOk or of
// kind `nothing` gives that failure (resultFalse for `nothing`), an interface the object does not
// answer gives resultNoInterface and destroys the new object. obj is null after every failure
// (and after the misbehaviour ClassConfig::createAnswersNull, which answers resultOk).
// Calls are logged as "factory.<operation>" ("factory.createObject(IAudioProcessor)" in allNames()).
#pragma once

#include "testsupport/mockplugin.h"

#include "orvanne/pluginbase.h"

#include <mutex>
#include <vector>

namespace testsupport {

// One call of createObject.
struct CreateCall {
    FUID classId;
    FUID iid;
    Orvanne::ResultCode result = 0;
};

class MockFactory final : public MockObject, public Orvanne::IPluginFactory2 {
public:
    explicit MockFactory(std::shared_ptr<MockPlugin> plugin);

    using MockObject::referenceCount;
    std::vector<CreateCall> createCalls() const;

    // ---- FUnknown ----
    Orvanne::ResultCode queryInterface(const Orvanne::TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;
    // ---- IPluginFactory ----
    Orvanne::ResultCode describeFactory(Orvanne::FactoryInfoRecord& info) override;
    int32 classCount() override;
    Orvanne::ResultCode describeClass(int32 index, Orvanne::ClassInfoBasicRecord& info) override;
    Orvanne::ResultCode createObject(const Orvanne::TUID classId, const Orvanne::TUID iid, void** obj) override;
    // ---- IPluginFactory2 ----
    Orvanne::ResultCode describeClassExtended(int32 index, Orvanne::ClassInfoRecord& info) override;

private:
    ~MockFactory() override = default;
    const ClassConfig* classAt(int32 index) const;

    mutable std::mutex mutex;
    std::vector<CreateCall> creates;
};

} // namespace testsupport
