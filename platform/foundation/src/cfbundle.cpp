#include "platform/cfbundle.h"

#include "platform/nsbundle.h"
#include "platform/nslog.h"

#include <dlfcn.h>
#include <mutex>

namespace platform {

class CFBundle {
public:
    explicit CFBundle(std::shared_ptr<NSBundle> bundle) : bundle(std::move(bundle)) {}

    const std::shared_ptr<NSBundle> bundle;
    std::mutex mutex;
    void* handle = nullptr; // guarded by mutex
};

CFBundleRef CFBundleCreate(CFAllocatorRef, const std::shared_ptr<NSURL>& bundleURL) {
    auto bundle = NSBundle::bundleWithURL(bundleURL);
    return bundle ? new CFBundle(std::move(bundle)) : nullptr;
}

bool CFBundleLoadExecutable(CFBundleRef bundle) {
    if (!bundle) return false;
    std::lock_guard lock(bundle->mutex);
    if (bundle->handle) return true;
    const auto executable = bundle->bundle->executableURL();
    if (!executable) {
        NSLog("CFBundleLoadExecutable: %@ names no executable (CFBundleExecutable)", bundle->bundle->bundlePath());
        return false;
    }
    // RTLD_NODELETE: loaded code may install process-wide handlers (an editor's X error handler)
    // and hand out function pointers, so it must outlive every dlclose.
    bundle->handle = ::dlopen(executable->path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!bundle->handle) {
        const char* reason = ::dlerror();
        NSLog("CFBundleLoadExecutable: cannot load %@: %@", executable->path(), reason ? reason : "unknown error");
        return false;
    }
    return true;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, const char* functionName) {
    if (!bundle || !functionName) return nullptr;
    void* handle = nullptr;
    {
        std::lock_guard lock(bundle->mutex);
        handle = bundle->handle;
    }
    return handle ? ::dlsym(handle, functionName) : nullptr;
}

void CFRelease(CFBundleRef bundle) { delete bundle; }

} // namespace platform
