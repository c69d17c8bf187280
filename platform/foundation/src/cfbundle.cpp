/*
 * Opens a bundle's executable as a shared library and looks up functions in it by name. The caller
 * owns the raw pointer that CFBundleCreate returns and gives it back through CFRelease. Loading
 * must succeed before a name lookup can find anything, because both work on the one library handle
 * kept in the bundle object under its mutex.
 */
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

bool CFBundleLoadExecutableAndReturnError(CFBundleRef bundle, NSError* error) {
    const auto fail = [error](std::string description) {
        if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSExecutableLoadError, std::move(description));
        return false;
    };
    if (!bundle) return fail("no bundle");
    std::lock_guard lock(bundle->mutex);
    // A repeated load succeeds without another dlopen. A failed one leaves handle null, so a later
    // call tries again.
    if (bundle->handle) return true;
    const auto executable = bundle->bundle->executableURL();
    if (!executable) return fail(bundle->bundle->bundlePath() + " names no executable (CFBundleExecutable)");
    // RTLD_NODELETE: loaded code may install process-wide handlers (an editor's X error handler)
    // and hand out function pointers, so it must outlive every dlclose.
    bundle->handle = ::dlopen(executable->path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!bundle->handle) {
        // The loader's text mostly starts with the file's path, which the description names already.
        const char* text = ::dlerror();
        std::string reason = text ? text : "";
        // With path "/a/b.so", "/a/b.so: undefined symbol: f" loses 9 characters (7 plus ": ") and
        // leaves "undefined symbol: f".
        if (reason.rfind(executable->path() + ": ", 0) == 0) reason.erase(0, executable->path().size() + 2);
        return fail("cannot load " + executable->path() + ": " + (reason.empty() ? "unknown error" : reason));
    }
    return true;
}

bool CFBundleLoadExecutable(CFBundleRef bundle) {
    NSError error;
    if (CFBundleLoadExecutableAndReturnError(bundle, &error)) return true;
    // A null bundle returns false without a log line.
    if (bundle) NSLog("CFBundleLoadExecutable: %@", error.localizedDescription());
    return false;
}

std::shared_ptr<NSURL> CFBundleCopyExecutableURL(CFBundleRef bundle) {
    return bundle ? bundle->bundle->executableURL() : nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, const char* functionName) {
    if (!bundle || !functionName) return nullptr;
    void* handle = nullptr;
    {
        // The lock covers only the copy; once set, handle is never reset, so dlsym can run outside
        // it.
        std::lock_guard lock(bundle->mutex);
        handle = bundle->handle;
    }
    return handle ? ::dlsym(handle, functionName) : nullptr;
}

// No dlclose here: function pointers already handed out stay usable. Null is a no-op.
void CFRelease(CFBundleRef bundle) { delete bundle; }

} // namespace platform
