// PluginFactory: the class factory of an example module, listing a fixed table of classes.
#pragma once

#include "orvanne/fuid.h"
#include "orvanne/implements.h"
#include "orvanne/pluginbase.h"

#include <string>
#include <vector>

namespace Orvanne::Examples {

// One class the module offers.
struct ClassEntry {
    FUID classId;
    std::string category; // audioModuleClassCategory or componentControllerClassCategory
    std::string name;
    std::string subCategories;
    // A new object holding one reference for the caller, or null when it cannot be made.
    FUnknown* (*create)() = nullptr;
};

struct VendorInfo {
    std::string vendor;
    std::string url;
    std::string email;
    std::string version;
};

// [any-thread] The table is fixed at construction, so every operation only reads it.
class PluginFactory final : public Implements<IPluginFactory2> {
public:
    // The new factory holds one reference for the caller.
    PluginFactory(VendorInfo vendor, std::vector<ClassEntry> classes);

    ResultCode describeFactory(FactoryInfoRecord& info) override;
    int32 classCount() override;
    ResultCode describeClass(int32 index, ClassInfoBasicRecord& info) override;
    // Unknown class: resultInvalidArgument; the object cannot be made: resultInternalError; the
    // object lacks the interface: resultNoInterface. *obj is null after every failure.
    ResultCode createObject(const TUID classId, const TUID iid, void** obj) override;
    ResultCode describeClassExtended(int32 index, ClassInfoRecord& info) override;

private:
    // Destroyed by its last release only.
    ~PluginFactory() = default;
    const ClassEntry* classAt(int32 index) const;

    const VendorInfo vendorInfo;
    const std::vector<ClassEntry> classTable;
};

} // namespace Orvanne::Examples
