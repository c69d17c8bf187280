// IUnitInfo: the plug-in's units (parameter groups) and program lists.
#pragma once

#include "orvanne/bstream.h"
#include "orvanne/funknown.h"
#include "orvanne/mox/moxtypes.h"

#include <cstddef>

namespace Orvanne::Mox {

extern const TUID IUnitInfo_iid;
extern const TUID IUnitData_iid;
extern const TUID IProgramListData_iid;
extern const TUID IUnitHandler_iid;
extern const TUID IUnitHandler2_iid;

inline constexpr int32 rootUnitId = 0;
inline constexpr int32 noProgramListId = -1;

struct UnitInfo {
    int32 id;            // 0: the root unit
    int32 parentId;
    char16_t name[128];
    int32 programListId; // -1: none
};
static_assert(sizeof(UnitInfo) == 268);
static_assert(offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

struct ProgramListRecord {
    int32 id;
    char16_t name[128];
    int32 programCount;
};
static_assert(sizeof(ProgramListRecord) == 264);
static_assert(offsetof(ProgramListRecord, programCount) == 260);

// [main-thread]
class IUnitInfo : public FUnknown {
public:
    // 4
    virtual int32 countUnits() = 0;
    // 5
    virtual ResultCode describeUnit(int32 index, UnitInfo& info) = 0;
    // 6
    virtual int32 countProgramLists() = 0;
    // 7
    virtual ResultCode describeProgramList(int32 listIndex, ProgramListRecord& info) = 0;
    // 8
    virtual ResultCode programName(int32 listId, int32 programIndex, String128 name) = 0;
    // 9
    virtual ResultCode programAttribute(int32 listId, int32 programIndex, const char* attributeId,
                                        String128 value) = 0;
    // 10: resultOk when the program names its pitches.
    virtual ResultCode hasProgramPitchNames(int32 listId, int32 programIndex) = 0;
    // 11
    virtual ResultCode programPitchName(int32 listId, int32 programIndex, int16 pitch, String128 name) = 0;
    // 12
    virtual int32 selectedUnit() = 0;
    // 13
    virtual ResultCode selectUnit(int32 unitId) = 0;
    // 14: the unit that handles a channel of an event bus.
    virtual ResultCode unitForChannel(int32 mediaType, int32 direction, int32 busIndex, int32 channel,
                                      int32& unitId) = 0;

    static const FUID iid;
};

// Units whose data can be saved and loaded on its own (declared supported by the host).
class IUnitData : public FUnknown {
public:
    // 4
    virtual ResultCode unitDataSupported(int32 unitId) = 0;
    // 5
    virtual ResultCode saveUnitData(int32 unitId, IBStream* data) = 0;
    // 6
    virtual ResultCode loadUnitData(int32 unitId, IBStream* data) = 0;

    static const FUID iid;
};

// Programs whose data can be saved and loaded on their own (declared supported by the host).
class IProgramListData : public FUnknown {
public:
    // 4
    virtual ResultCode programDataSupported(int32 listId) = 0;
    // 5
    virtual ResultCode saveProgramData(int32 listId, int32 programIndex, IBStream* data) = 0;
    // 6
    virtual ResultCode loadProgramData(int32 listId, int32 programIndex, IBStream* data) = 0;

    static const FUID iid;
};

// Host side: told of unit and program changes.
class IUnitHandler : public FUnknown {
public:
    // 4
    virtual ResultCode notifyUnitSelection(int32 unitId) = 0;
    // 5
    virtual ResultCode notifyProgramListChange(int32 listId, int32 programIndex) = 0;

    static const FUID iid;
};

class IUnitHandler2 : public FUnknown {
public:
    // 4
    virtual ResultCode notifyUnitByBusChange() = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
