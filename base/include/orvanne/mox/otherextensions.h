// Inter-app audio, data exchange and test-provider interfaces that this system names but never calls.
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/mox/moxtypes.h"

namespace Orvanne::Mox {

extern const TUID IInterAppAudioHost_iid;
extern const TUID IInterAppAudioConnectionNotification_iid;
extern const TUID IInterAppAudioPresetManager_iid;
extern const TUID IDataExchangeHandler_iid;
extern const TUID IDataExchangeReceiver_iid;
extern const TUID ITestPlugProvider_iid;
extern const TUID ITestPlugProvider2_iid;

class IInterAppAudioHost : public FUnknown {
public:
    // 4: resultOk when the host app is connected.
    virtual ResultCode isConnected() = 0;

    static const FUID iid;
};

class IInterAppAudioConnectionNotification : public FUnknown {
public:
    // 4
    virtual void onInterAppAudioConnectionStateChange(TBool newState) = 0;

    static const FUID iid;
};

class IInterAppAudioPresetManager : public FUnknown {
public:
    // 4
    virtual ResultCode runLoadPresetBrowser() = 0;
    // 5
    virtual ResultCode runSavePresetBrowser() = 0;

    static const FUID iid;
};

// Host side: moves blocks of data from the render thread to the controller.
class IDataExchangeHandler : public FUnknown {
public:
    // 4
    virtual ResultCode openQueue(FUnknown* processor, uint32 blockSize, uint32 numBlocks,
                                 uint32 alignment, uint32 userContextId, uint32& queueId) = 0;
    // 5
    virtual ResultCode closeQueue(uint32 queueId) = 0;

    static const FUID iid;
};

// Controller side: receives the blocks.
class IDataExchangeReceiver : public FUnknown {
public:
    // 4
    virtual void queueOpened(uint32 userContextId, uint32 blockSize, TBool& dispatchOnBackgroundThread) = 0;
    // 5
    virtual void queueClosed(uint32 userContextId) = 0;

    static const FUID iid;
};

// Gives a test host the plug-in's objects.
class ITestPlugProvider : public FUnknown {
public:
    // 4: a reference for the caller.
    virtual FUnknown* getComponent() = 0;
    // 5: a reference for the caller.
    virtual FUnknown* getController() = 0;

    static const FUID iid;
};

class ITestPlugProvider2 : public ITestPlugProvider {
public:
    // 6: a reference for the caller.
    virtual FUnknown* getPluginFactory() = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox

namespace Orvanne {

extern const TUID IPluginCompatibility_iid;

// Which older plug-ins this one replaces.
class IPluginCompatibility : public FUnknown {
public:
    // 4: writes the compatibility description into stream (an IBStream).
    virtual ResultCode getCompatibilityJSON(FUnknown* stream) = 0;

    static const FUID iid;
};

} // namespace Orvanne
