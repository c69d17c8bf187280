// IEditController: the plug-in's parameters, their text forms, its state and its editor;
// IComponentHandler: the host's side, told of edits and restart requests.
#pragma once

#include "orvanne/bstream.h"
#include "orvanne/mox/moxtypes.h"
#include "orvanne/pluginbase.h"
#include "orvanne/plugview.h"

#include <cstddef>

namespace Orvanne::Mox {

extern const TUID IEditController_iid;
extern const TUID IEditController2_iid;
extern const TUID IComponentHandler_iid;
extern const TUID IComponentHandler2_iid;

// The plug-in's description of one parameter.
struct ParameterInfo {
    enum Flags : int32 {
        flagNoFlags = 0,
        flagAutomatable = 0x1,
        flagReadOnly = 0x2,
        flagWrapAround = 0x4,
        flagList = 0x8,
        flagHidden = 0x10,
        flagProgramChange = 0x8000,
        flagBypass = 0x10000,
    };

    ParameterId id;
    char16_t title[128];
    char16_t shortTitle[128];
    char16_t unitLabel[128];
    int32 stepCount;     // 0: continuous; n: n + 1 discrete values
    ParamValue defaultValue;
    int32 unitId;        // 0: the root unit
    int32 flags;
};
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, unitLabel) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32 {
    restartReloadComponent = 0x1,
    restartIoChanged = 0x2,
    restartParameterValues = 0x4,
    restartLatency = 0x8,
    restartParameterTitles = 0x10,
    restartMidiCCAssignment = 0x20,
    restartNoteExpression = 0x40,
};

// Knob modes of IEditController2::chooseKnobMode.
inline constexpr int32 knobModeCircular = 0;
inline constexpr int32 knobModeRelativeCircular = 1;
inline constexpr int32 knobModeLinear = 2;

// Implemented by the host. [any-thread]
class IComponentHandler : public FUnknown {
public:
    // 4: a gesture on the parameter starts.
    virtual ResultCode beginEdit(ParameterId id) = 0;
    // 5: the parameter has a new normalised value.
    virtual ResultCode performEdit(ParameterId id, ParamValue value) = 0;
    // 6: the gesture ends.
    virtual ResultCode endEdit(ParameterId id) = 0;
    // 7: flags are RestartFlags.
    virtual ResultCode restartComponent(int32 flags) = 0;

    static const FUID iid;
};

// Further host services for edits.
class IComponentHandler2 : public FUnknown {
public:
    // 4
    virtual ResultCode setDirty(TBool state) = 0;
    // 5
    virtual ResultCode requestOpenEditor(const char* name) = 0;
    // 6
    virtual ResultCode startGroupEdit() = 0;
    // 7
    virtual ResultCode finishGroupEdit() = 0;

    static const FUID iid;
};

// [main-thread] unless tagged otherwise
class IEditController : public IPluginBase {
public:
    // 6: the processing component's state, as its saveState wrote it.
    virtual ResultCode loadComponentState(IBStream* state) = 0;
    // 7: the controller's own state.
    virtual ResultCode loadState(IBStream* state) = 0;
    // 8
    virtual ResultCode saveState(IBStream* state) = 0;
    // 9
    virtual int32 countParameters() = 0;
    // 10
    virtual ResultCode describeParameter(int32 index, ParameterInfo& info) = 0;
    // 11 [any-thread]
    virtual ResultCode valueToString(ParameterId id, ParamValue value, String128 text) = 0;
    // 12 [any-thread]
    virtual ResultCode stringToValue(ParameterId id, const char16_t* text, ParamValue& value) = 0;
    // 13
    virtual ParamValue normalizedToPlain(ParameterId id, ParamValue normalized) = 0;
    // 14
    virtual ParamValue plainToNormalized(ParameterId id, ParamValue plain) = 0;
    // 15
    virtual ParamValue getNormalizedValue(ParameterId id) = 0;
    // 16
    virtual ResultCode setNormalizedValue(ParameterId id, ParamValue value) = 0;
    // 17: handler may be null (detaching).
    virtual ResultCode attachComponentHandler(IComponentHandler* handler) = 0;
    // 18: a new view with one reference for the caller, or null.
    virtual IPlugView* createEditorView(const char* name) = 0;

    static const FUID iid;
};

// Editor options.
class IEditController2 : public FUnknown {
public:
    // 4: mode is one of the knob modes.
    virtual ResultCode chooseKnobMode(int32 mode) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
