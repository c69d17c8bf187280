// AUv3ExtensionViewController: the principal class of the extension mox3plugin, registered in its
// class table under the name "AUv3WrapperViewController". It is the wrapper's view controller and,
// in this deliverable only, the audio-unit factory that a host's request reaches:
//
//   1. on the main thread, under the controller's own lock (the one loadView takes): when there is
//      no audio unit yet, an AUv3Wrapper is created for the description and installed
//      (AUv3WrapperViewController::createAudioUnitIfNeeded);
//   2. a request on another thread hands step 1 to the main queue and waits for it, without holding
//      the lock, so the main thread's own use of the lock never waits for the requester;
//   3. the answer is the controller's audio unit: the one step 1 made, or the one an earlier
//      request or loadView made, whatever description this request carries.
//
// A null answer always comes with an error: the wrapper's, or kAudioUnitErr_FailedInitialization
// when it gave none.
#pragma once

#include "platform/auviewcontroller.h"
#include "view/auv3wrapperviewcontroller.h"

#include <memory>

namespace Orvanne::Mox {

class AUv3ExtensionViewController : public AUv3WrapperViewController, public platform::AUAudioUnitFactory {
public:
    // [any-thread] The steps above. Requests from another thread need the main run loop running.
    std::shared_ptr<platform::AUAudioUnit> createAudioUnitWithComponentDescription(
        const platform::AudioComponentDescription& description, platform::NSError* outError) override;

protected:
    // [main-thread] Step 1: createAudioUnitIfNeeded. A seam for tests, which make it fail or
    // watch where it runs.
    virtual void createAudioUnitOnMainThread(const platform::AudioComponentDescription& description,
                                             platform::NSError* outError);
};

} // namespace Orvanne::Mox
