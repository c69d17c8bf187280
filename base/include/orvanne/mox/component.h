// IComponent: the processing component's buses, activation and state.
#pragma once

#include "orvanne/bstream.h"
#include "orvanne/mox/moxtypes.h"
#include "orvanne/pluginbase.h"

#include <cstddef>

namespace Orvanne::Mox {

extern const TUID IComponent_iid;

// Bus kinds in BusRecord::busType.
inline constexpr int32 busTypeMain = 0;
inline constexpr int32 busTypeAux = 1;

// Bus flags in BusRecord::flags.
inline constexpr uint32 busFlagDefaultActive = 1u << 0;

// The plug-in's description of one bus, filled by describeBus.
struct BusRecord {
    int32 mediaType;      // byte 0
    int32 direction;      // byte 4
    int32 channelCount;   // byte 8
    char16_t name[128];   // byte 12, zero-terminated
    int32 busType;        // byte 268
    uint32 flags;         // byte 272
};
static_assert(sizeof(BusRecord) == 276);
static_assert(offsetof(BusRecord, channelCount) == 8);
static_assert(offsetof(BusRecord, name) == 12);
static_assert(offsetof(BusRecord, busType) == 268);
static_assert(offsetof(BusRecord, flags) == 272);

// A routing between an input and an output (not used by this system).
struct RoutingRecord {
    int32 mediaType;
    int32 busIndex;
    int32 channel; // -1: all channels
};
static_assert(sizeof(RoutingRecord) == 12);

// I/O modes of setIoMode.
inline constexpr int32 ioModeSimple = 0;
inline constexpr int32 ioModeAdvanced = 1;

// [main-thread]
class IComponent : public IPluginBase {
public:
    // 6: the class identifier of the edit controller that belongs to this component.
    virtual ResultCode controllerClassId(TUID classId) = 0;
    // 7
    virtual ResultCode setIoMode(int32 mode) = 0;
    // 8
    virtual int32 countBuses(int32 mediaType, int32 direction) = 0;
    // 9
    virtual ResultCode describeBus(int32 mediaType, int32 direction, int32 index, BusRecord& bus) = 0;
    // 10
    virtual ResultCode routingInfo(RoutingRecord& inInfo, RoutingRecord& outInfo) = 0;
    // 11
    virtual ResultCode setBusActive(int32 mediaType, int32 direction, int32 index, TBool state) = 0;
    // 12
    virtual ResultCode activate(TBool state) = 0;
    // 13
    virtual ResultCode loadState(IBStream* state) = 0;
    // 14
    virtual ResultCode saveState(IBStream* state) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
