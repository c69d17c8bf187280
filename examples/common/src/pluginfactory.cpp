/*
 * Describes the module's classes from a fixed table and makes objects of them. Indexes from 0 to
 * classCount() - 1 select an entry for describeClass and describeClassExtended, while createObject
 * finds its entry by class id.
 */
#include "examples/pluginfactory.h"

#include <algorithm>
#include <cstring>

namespace Orvanne::Examples {
namespace {

// Copies text into a fixed zero-terminated field, cut to fit.
template <std::size_t N>
void copyField(char (&field)[N], const std::string& text) {
    // N includes the terminating zero, so a field of 64 takes at most 63 bytes of text.
    const std::size_t count = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), count);
    field[count] = 0;
}

constexpr int32 manyInstances = 0x7FFFFFFF;

// The fields both class records begin with.
template <class Record>
void describeBasics(const ClassEntry& entry, Record& info) {
    // This clears the whole record, including the fields only the extended one has, so
    // describeClassExtended must fill those after this call.
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.classId, entry.classId.data, sizeof info.classId);
    info.cardinality = manyInstances;
    copyField(info.category, entry.category);
    copyField(info.name, entry.name);
}

} // namespace

PluginFactory::PluginFactory(VendorInfo vendor, std::vector<ClassEntry> classes)
    : vendorInfo(std::move(vendor)), classTable(std::move(classes)) {}

ResultCode PluginFactory::describeFactory(FactoryInfoRecord& info) {
    std::memset(&info, 0, sizeof info);
    copyField(info.vendor, vendorInfo.vendor);
    copyField(info.url, vendorInfo.url);
    copyField(info.email, vendorInfo.email);
    return resultOk;
}

int32 PluginFactory::classCount() { return static_cast<int32>(classTable.size()); }

const ClassEntry* PluginFactory::classAt(int32 index) const {
    // Null tells both describe methods to return resultInvalidArgument with info untouched; an
    // empty table gives null for every index.
    if (index < 0 || static_cast<std::size_t>(index) >= classTable.size()) return nullptr;
    return &classTable[static_cast<std::size_t>(index)];
}

ResultCode PluginFactory::describeClass(int32 index, ClassInfoBasicRecord& info) {
    const ClassEntry* entry = classAt(index);
    if (!entry) return resultInvalidArgument;
    describeBasics(*entry, info);
    return resultOk;
}

ResultCode PluginFactory::describeClassExtended(int32 index, ClassInfoRecord& info) {
    const ClassEntry* entry = classAt(index);
    if (!entry) return resultInvalidArgument;
    describeBasics(*entry, info);
    copyField(info.subCategories, entry->subCategories);
    copyField(info.vendor, vendorInfo.vendor);
    copyField(info.version, vendorInfo.version);
    copyField(info.sdkVersion, "Mox 3");
    return resultOk;
}

ResultCode PluginFactory::createObject(const TUID classId, const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    *obj = nullptr;
    const auto found = std::find_if(classTable.begin(), classTable.end(), [&](const ClassEntry& entry) {
        return iidEqual(entry.classId.data, classId);
    });
    // An entry without a create function is answered like an unknown class.
    if (found == classTable.end() || !found->create) return resultInvalidArgument;
    FUnknown* object = found->create();
    if (!object) return resultInternalError;
    // The new object starts with one reference, a successful query makes it two, and the release
    // below leaves the caller's one. Releasing before the query would destroy the object too
    // early.
    const ResultCode result = object->queryInterface(iid, obj);
    object->release(); // the answer holds its own reference, or the object goes away
    // The query's own error code is not passed on: any failure here becomes resultNoInterface.
    if (result != resultOk) *obj = nullptr;
    return result == resultOk ? resultOk : resultNoInterface;
}

} // namespace Orvanne::Examples
