/*
 * Answers a host's request for an audio unit from whichever thread it comes, by running the
 * creation step on the main thread and then returning the unit the controller holds. Errors are
 * collected locally and reach the caller only when there is no unit.
 */
#include "extension/auv3extensionviewcontroller.h"

#include "platform/audiocomponentregistry.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"

namespace Orvanne::Mox {

std::shared_ptr<platform::AUAudioUnit> AUv3ExtensionViewController::createAudioUnitWithComponentDescription(
    const platform::AudioComponentDescription& description, platform::NSError* outError) {
    // Step 1 fills an error of its own: only a null answer passes it on.
    platform::NSError error;
    // Capturing by reference works because both paths below finish running this before the
    // function goes on.
    const auto create = [&] { createAudioUnitOnMainThread(description, &error); };
    // Called directly here, since a synchronous dispatch to the main queue from the main thread
    // would deadlock.
    if (platform::isMainThread()) {
        create();
    } else {
        platform::dispatch_sync(platform::dispatch_get_main_queue(), create);
    }

    auto unit = audioUnit();
    // The caller may pass no error object; an error still equal to a default one counts as none
    // given.
    if (!unit && outError) {
        *outError = error == platform::NSError()
                        ? platform::NSError::errorWithDomain(platform::NSOSStatusErrorDomain,
                                                             platform::kAudioUnitErr_FailedInitialization, nullptr)
                        : error;
    }
    return unit;
}

void AUv3ExtensionViewController::createAudioUnitOnMainThread(const platform::AudioComponentDescription& description,
                                                              platform::NSError* outError) {
    createAudioUnitIfNeeded(description, outError);
}

} // namespace Orvanne::Mox
