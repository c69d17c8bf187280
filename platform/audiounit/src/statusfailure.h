// A failed call's status, handed back through the caller's error where it asked for one.
#pragma once

#include "platform/mactypes.h"
#include "platform/nserror.h"

namespace platform {

// [any-thread] Sets *outError to status in the OSStatus domain; nothing for a null outError.
inline void failWithStatus(NSError* outError, OSStatus status) {
    if (outError) *outError = NSError::errorWithDomain(NSOSStatusErrorDomain, status, nullptr);
}

} // namespace platform
