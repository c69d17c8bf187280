// The plug-in module's factory and the base of its component objects.
//
// A module exports bundleEntry, bundleExit and GetPluginFactory (C linkage). The factory lists the
// module's classes and creates them; each created object is started with a host context.
#pragma once

#include "orvanne/funknown.h"

#include <cstddef>

namespace Orvanne {

extern const TUID IPluginBase_iid;
extern const TUID IPluginFactory_iid;
extern const TUID IPluginFactory2_iid;
extern const TUID IPluginFactory3_iid;

// The category of processing components.
inline constexpr const char* audioModuleClassCategory = "Audio Module Class";
// The category of edit controllers.
inline constexpr const char* componentControllerClassCategory = "Component Controller Class";

// What the factory tells about its vendor.
struct FactoryInfoRecord {
    char vendor[64];
    char url[256];
    char email[128];
    int32 flags;
};
static_assert(sizeof(FactoryInfoRecord) == 452);

// A short description of one class.
struct ClassInfoBasicRecord {
    TUID classId;
    int32 cardinality;
    char category[32];
    char name[64];
};
static_assert(sizeof(ClassInfoBasicRecord) == 116);

// The full description of one class, filled by describeClassExtended.
struct ClassInfoRecord {
    TUID classId;          // byte 0
    int32 cardinality;     // byte 16
    char category[32];     // byte 20, zero-terminated
    char name[64];         // byte 52
    uint32 classFlags;     // byte 116
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};
static_assert(sizeof(ClassInfoRecord) == 440);
static_assert(offsetof(ClassInfoRecord, classId) == 0);
static_assert(offsetof(ClassInfoRecord, category) == 20);
static_assert(offsetof(ClassInfoRecord, classFlags) == 116);
static_assert(offsetof(ClassInfoRecord, subCategories) == 120);
static_assert(offsetof(ClassInfoRecord, vendor) == 248);
static_assert(offsetof(ClassInfoRecord, version) == 312);
static_assert(offsetof(ClassInfoRecord, sdkVersion) == 376);

// Start and stop of a plug-in object. [main-thread]
class IPluginBase : public FUnknown {
public:
    // 4: context is the host context (IHostApplication); kept until shutDown.
    virtual ResultCode startUp(FUnknown* context) = 0;
    // 5
    virtual ResultCode shutDown() = 0;

    static const FUID iid;
};

// The module's class factory. [any-thread]
class IPluginFactory : public FUnknown {
public:
    // 4
    virtual ResultCode describeFactory(FactoryInfoRecord& info) = 0;
    // 5
    virtual int32 classCount() = 0;
    // 6
    virtual ResultCode describeClass(int32 index, ClassInfoBasicRecord& info) = 0;
    // 7: obj receives a new object holding one reference for the caller.
    virtual ResultCode createObject(const TUID classId, const TUID iid, void** obj) = 0;

    static const FUID iid;
};

class IPluginFactory2 : public IPluginFactory {
public:
    // 8
    virtual ResultCode describeClassExtended(int32 index, ClassInfoRecord& info) = 0;

    static const FUID iid;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    // 9: the factory may keep the host context for the objects it creates.
    virtual ResultCode setHostContext(FUnknown* context) = 0;

    static const FUID iid;
};

} // namespace Orvanne

// The module's entry points, resolved by name.
extern "C" {
using BundleEntryProc = bool (*)(void* bundleReference);
using BundleExitProc = bool (*)();
using GetPluginFactoryProc = Orvanne::FUnknown* (*)();
}
