#include "platform/mainthread.h"

#include <unistd.h>

namespace platform {

bool isMainThread() { return ::gettid() == ::getpid(); }

} // namespace platform
