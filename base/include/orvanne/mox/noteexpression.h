// Note expression: per-note values the plug-in understands, and how physical gestures map to them.
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/mox/moxtypes.h"

#include <cstddef>

namespace Orvanne::Mox {

extern const TUID INoteExpressionController_iid;
extern const TUID INoteExpressionPhysicalUIMapping_iid;
extern const TUID IKeyswitchController_iid;

using NoteExpressionTypeId = uint32;
// Zero is a real type, so a zeroed identifier reads as volume; absence has to be written as
// noteExpressionInvalid.
inline constexpr NoteExpressionTypeId noteExpressionVolume = 0;
inline constexpr NoteExpressionTypeId noteExpressionPan = 1;
inline constexpr NoteExpressionTypeId noteExpressionTuning = 2;
inline constexpr NoteExpressionTypeId noteExpressionVibrato = 3;
inline constexpr NoteExpressionTypeId noteExpressionExpression = 4;
inline constexpr NoteExpressionTypeId noteExpressionBrightness = 5;
inline constexpr NoteExpressionTypeId noteExpressionInvalid = 0xFFFFFFFFu;

// The three doubles take bytes 0 to 23 and stepCount 24 to 27; alignment to 8 adds four bytes of
// tail padding, giving 32.
struct NoteExpressionValueDescription {
    double defaultValue;
    double minimum;
    double maximum;
    int32 stepCount;
};
static_assert(sizeof(NoteExpressionValueDescription) == 32);

struct NoteExpressionInfoRecord {
    NoteExpressionTypeId typeId;
    char16_t title[128];
    char16_t shortTitle[128];
    char16_t units[128];
    int32 unitId;
    NoteExpressionValueDescription valueDesc;
    ParameterId associatedParameterId;
    int32 flags;
};
static_assert(sizeof(NoteExpressionInfoRecord) == 816);
static_assert(offsetof(NoteExpressionInfoRecord, typeId) == 0);
static_assert(offsetof(NoteExpressionInfoRecord, unitId) == 772);
// The identifier and three 256-byte texts end at 4 + 768 = 772, and unitId brings that to 776, a
// multiple of 8, so the doubles follow without padding. Changing a text's length moves every later
// field.
static_assert(offsetof(NoteExpressionInfoRecord, valueDesc) == 776);
static_assert(offsetof(NoteExpressionInfoRecord, associatedParameterId) == 808);

// Physical gestures of PhysicalUIMappingEntry.
inline constexpr uint32 physicalUIXMovement = 0;
inline constexpr uint32 physicalUIYMovement = 1;
inline constexpr uint32 physicalUIPressure = 2;

struct PhysicalUIMappingEntry {
    uint32 physicalUIType;
    NoteExpressionTypeId noteExpressionType; // filled by the plug-in
};
static_assert(sizeof(PhysicalUIMappingEntry) == 8);

// Holds a bare pointer and frees nothing: copying the list shares the entries, and count must
// match the array behind it.
struct PhysicalUIMappingList {
    uint32 count;
    PhysicalUIMappingEntry* entries;
};
static_assert(sizeof(PhysicalUIMappingList) == 16);
// Four padding bytes follow count because the pointer is 8-byte aligned; a build with 32-bit
// pointers fails here.
static_assert(offsetof(PhysicalUIMappingList, entries) == 8);

// [main-thread]
class INoteExpressionController : public FUnknown {
public:
    // 4
    virtual int32 getNoteExpressionTypeCount(int32 busIndex, int16 channel) = 0;
    // 5
    virtual ResultCode getNoteExpressionTypeInfo(int32 busIndex, int16 channel, int32 index,
                                                 NoteExpressionInfoRecord& info) = 0;

    // FUnknownPtr reads I::iid.data for its queryInterface call, so an interface used with it
    // needs a member of this name.
    static const FUID iid;
};

// [main-thread]
class INoteExpressionPhysicalUIMapping : public FUnknown {
public:
    // 4: fills noteExpressionType of each entry of list.
    virtual ResultCode getPhysicalUIMappings(int32 busIndex, int16 channel, PhysicalUIMappingList& list) = 0;

    static const FUID iid;
};

// Key switches of an instrument.
class IKeyswitchController : public FUnknown {
public:
    // 4
    virtual int32 getKeyswitchCount(int32 busIndex, int16 channel) = 0;

    // When an object refuses this identifier, FUnknownPtr stays empty, so test it before calling
    // getKeyswitchCount.
    static const FUID iid;
};

} // namespace Orvanne::Mox
