/*
 * Answers the factory calls from the configured class list and creates the mock objects behind it.
 * Describing goes by index through classAt, while createObject searches by class id and can be set
 * to fail, to answer null or to hand out one shared instance. Its outcomes are kept in creates,
 * under the mutex, for later inspection.
 */
#include "testsupport/mockfactory.h"

#include "mockinternals.h"

#include "orvanne/implements.h"
#include "orvanne/mox/audioprocessor.h"

#include <cstring>

namespace testsupport {

using namespace Orvanne;

namespace {

// Clears the whole buffer and copies at most size - 1 bytes, so the text is always terminated: ten
// bytes for a buffer of 8 keep the first seven. size must be at least 1, or the subtraction wraps.
void copyBytes(const std::string& text, char* buffer, std::size_t size) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

// Lets createObject record a call with a null id, which is stored as a default FUID.
FUID idOf(const TUID bytes) { return bytes ? FUID(bytes) : FUID(); }

} // namespace

MockFactory::MockFactory(std::shared_ptr<MockPlugin> plugin) : MockObject(std::move(plugin)) {}

std::vector<CreateCall> MockFactory::createCalls() const {
    std::lock_guard lock(mutex);
    return creates;
}

// Gives null for an index outside the real list, whatever classCount claims. The pointer leads
// into the plugin's configuration.
const ClassConfig* MockFactory::classAt(int32 index) const {
    const std::vector<ClassConfig>& classes = owner->config().factory.classes;
    if (index < 0 || static_cast<std::size_t>(index) >= classes.size()) return nullptr;
    return &classes[static_cast<std::size_t>(index)];
}

// ---- FUnknown ----

ResultCode MockFactory::queryInterface(const TUID iid, void** obj) {
    return answerQuery("factory", iid, obj, [&] {
        if (owner->config().factory.answersFactory2 && iidEqual(iid, IPluginFactory2::iid.data))
            return answerInterface(static_cast<IPluginFactory2*>(this), obj);
        return answerFirstOf<IPluginFactory>(this, iid, obj);
    });
}

uint32 MockFactory::addRef() { return countUp(); }

uint32 MockFactory::release() { return countDown(); }

// ---- IPluginFactory ----

ResultCode MockFactory::describeFactory(FactoryInfoRecord& info) {
    owner->log().record("factory", "describeFactory");
    std::memset(&info, 0, sizeof info);
    copyBytes(owner->config().factory.vendor, info.vendor, sizeof info.vendor);
    return resultOk;
}

int32 MockFactory::classCount() {
    owner->log().record("factory", "classCount");
    const FactoryConfig& config = owner->config().factory;
    // A set classCount overrides the real size, so the factory can announce classes that
    // describeClass then refuses.
    return config.classCount.value_or(static_cast<int32>(config.classes.size()));
}

ResultCode MockFactory::describeClass(int32 index, ClassInfoBasicRecord& info) {
    owner->log().record("factory", "describeClass");
    const ClassConfig* entry = classAt(index);
    if (!entry) return resultInvalidArgument;
    // Tested before the record is cleared, so a class set to fail leaves info as the caller had
    // it.
    if (entry->describeResult != resultOk) return entry->describeResult;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.classId, entry->classId.data, 16);
    info.cardinality = 0x7FFFFFFF;
    copyBytes(entry->category, info.category, sizeof info.category);
    copyBytes(entry->name, info.name, sizeof info.name);
    return resultOk;
}

ResultCode MockFactory::describeClassExtended(int32 index, ClassInfoRecord& info) {
    owner->log().record("factory", "describeClassExtended");
    const ClassConfig* entry = classAt(index);
    if (!entry) return resultInvalidArgument;
    if (entry->describeResult != resultOk) return entry->describeResult;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.classId, entry->classId.data, 16);
    info.cardinality = 0x7FFFFFFF;
    copyBytes(entry->category, info.category, sizeof info.category);
    copyBytes(entry->name, info.name, sizeof info.name);
    copyBytes(owner->config().factory.vendor, info.vendor, sizeof info.vendor);
    copyBytes("1.0.0", info.version, sizeof info.version);
    copyBytes("Mox 3", info.sdkVersion, sizeof info.sdkVersion);
    return resultOk;
}

ResultCode MockFactory::createObject(const TUID classId, const TUID iid, void** obj) {
    owner->log().record("factory", "createObject", iid ? internal::interfaceName(iid) : "null");
    // A call without an out pointer is logged but does not reach creates.
    if (!obj) return resultInvalidArgument;
    *obj = nullptr;
    // The decisions sit in a lambda so that each early return still passes through the recording
    // below. The mutex is taken only after it, so constructors and queries run without the lock.
    const ResultCode result = [&]() -> ResultCode {
        if (!classId || !iid) return resultInvalidArgument;
        const FactoryConfig& config = owner->config().factory;
        const ClassConfig* entry = nullptr;
        for (const ClassConfig& candidate : config.classes)
            if (candidate.classId == classId) {
                entry = &candidate;
                break;
            }
        if (!entry) return resultInvalidArgument;
        if (entry->createResult != resultOk) return entry->createResult;
        // Reports success while *obj is still null from above.
        if (entry->createAnswersNull) return resultOk;
        const FUID id(classId);
        // The kept pointer carries no reference of its own; the query adds the caller's. Once the
        // shared object is destroyed its entry is gone, and the next call creates a new one.
        if (entry->sameObjectEveryTime)
            if (FUnknown* kept = owner->sharedObject(id)) return kept->queryInterface(iid, obj);
        FUnknown* object = nullptr;
        switch (entry->kind) {
        case MockClassKind::component:
            // singleObject matters only for classes of the component kind; a controller class
            // still gives a stand-alone controller.
            object = owner->config().singleObject ? internal::newSingleObject(owner, id)
                                                  : internal::newComponentObject(owner, id);
            break;
        case MockClassKind::controller: object = internal::newControllerObject(owner, id); break;
        case MockClassKind::nothing: return resultFalse;
        }
        // Entered before the query, because a refused query lets the release below destroy the
        // object, and its destructor must then find the entry to remove. The cast yields the
        // MockObject address by which that destructor looks it up.
        if (entry->sameObjectEveryTime) owner->shareObject(id, object, dynamic_cast<const MockObject*>(object));
        // The caller gets the reference the query adds; the creation reference goes away.
        const ResultCode answer = object->queryInterface(iid, obj);
        object->release();
        if (answer != resultOk) *obj = nullptr;
        return answer;
    }();
    std::lock_guard lock(mutex);
    creates.push_back({idOf(classId), idOf(iid), result});
    return result;
}

} // namespace testsupport
