// Further host and plug-in extensions of the API that this system names but never calls.
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/mox/moxtypes.h"

namespace Orvanne::Mox {

extern const TUID IParameterFinder_iid;
extern const TUID IComponentHandler3_iid;
extern const TUID IContextMenuTarget_iid;
extern const TUID IContextMenu_iid;
extern const TUID IEditControllerHostEditing_iid;
extern const TUID IXmlRepresentationController_iid;
extern const TUID IAutomationState_iid;
extern const TUID IComponentHandlerBusActivation_iid;
extern const TUID IParameterFunctionName_iid;
extern const TUID IProgress_iid;
extern const TUID IComponentHandlerSystemTime_iid;
extern const TUID IRemapParamID_iid;


// Finds the parameter under a point of the editor.
class IParameterFinder : public FUnknown {
public:
    // 4
    virtual ResultCode findParameter(int32 x, int32 y, ParameterId& id) = 0;

    static const FUID iid;
};

class IContextMenuTarget : public FUnknown {
public:
    // 4
    virtual ResultCode executeMenuItem(int32 tag) = 0;

    static const FUID iid;
};

class IContextMenu : public FUnknown {
public:
    // 4
    virtual int32 getItemCount() = 0;
    // 5
    virtual ResultCode addItem(const char16_t* name, int32 tag, IContextMenuTarget* target) = 0;
    // 6
    virtual ResultCode removeItem(int32 tag) = 0;
    // 7
    virtual ResultCode popup(int32 x, int32 y) = 0;

    static const FUID iid;
};

// Host side: makes context menus for the editor.
class IComponentHandler3 : public FUnknown {
public:
    // 4: a new menu with one reference for the caller, or null. id may be null.
    virtual IContextMenu* createContextMenu(FUnknown* plugView, const ParameterId* id) = 0;

    static const FUID iid;
};

// The host edits a parameter with its own controls.
class IEditControllerHostEditing : public FUnknown {
public:
    // 4
    virtual ResultCode beginEditFromHost(ParameterId id) = 0;
    // 5
    virtual ResultCode endEditFromHost(ParameterId id) = 0;

    static const FUID iid;
};

// An XML description of the controller for remote surfaces.
class IXmlRepresentationController : public FUnknown {
public:
    // 4: writes the representation named name into stream (an IBStream).
    virtual ResultCode getXmlRepresentationStream(const char* name, FUnknown* stream) = 0;

    static const FUID iid;
};

// Tells the controller the host's automation state.
class IAutomationState : public FUnknown {
public:
    // 4: 0 none, 1 reading, 2 writing.
    virtual ResultCode setAutomationState(int32 state) = 0;

    static const FUID iid;
};

// Host side: the plug-in asks to activate a bus.
class IComponentHandlerBusActivation : public FUnknown {
public:
    // 4
    virtual ResultCode requestBusActivation(int32 mediaType, int32 direction, int32 index, TBool state) = 0;

    static const FUID iid;
};

// Finds a parameter by its function name.
class IParameterFunctionName : public FUnknown {
public:
    // 4
    virtual ResultCode getParameterIdFromFunctionName(int32 unitId, const char* functionName,
                                                      ParameterId& id) = 0;

    static const FUID iid;
};

// Host side: shows the progress of a long plug-in task.
class IProgress : public FUnknown {
public:
    // 4
    virtual ResultCode start(int32 type, const char16_t* description, uint64& id) = 0;
    // 5
    virtual ResultCode update(uint64 id, ParamValue normalizedValue) = 0;
    // 6
    virtual ResultCode finish(uint64 id) = 0;

    static const FUID iid;
};

// Host side: the host's system time in nanoseconds.
class IComponentHandlerSystemTime : public FUnknown {
public:
    // 4
    virtual ResultCode getSystemTime(int64& systemTime) = 0;

    static const FUID iid;
};

// Maps the parameter identifiers of an older plug-in onto this one's.
class IRemapParamID : public FUnknown {
public:
    // 4
    virtual ResultCode getCompatibleParamID(const TUID pluginToReplace, ParameterId oldId, ParameterId& newId) = 0;

    static const FUID iid;
};

namespace ChannelContext {

extern const TUID IInfoListener_iid;

// Told of the name, colour and position of the host channel the plug-in sits on.
class IInfoListener : public FUnknown {
public:
    // 4: list is an IAttributeList.
    virtual ResultCode setChannelContextInfos(FUnknown* list) = 0;

    static const FUID iid;
};

} // namespace ChannelContext

} // namespace Orvanne::Mox
