// The loader's bundle operations: open a bundle, load its executable, find exported functions.
//
//     CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
//     if (bundle && CFBundleLoadExecutable(bundle))
//         entry = reinterpret_cast<BundleEntryProc>(CFBundleGetFunctionPointerForName(bundle, "bundleEntry"));
//
// A CFBundleRef is a plain pointer (plug-in modules receive it in bundleEntry) owned by the
// caller; CFRelease frees it. Loaded code stays loaded for the life of the process, also after
// CFRelease, so that function pointers taken from it stay valid.
#pragma once

#include "platform/nserror.h"
#include "platform/nsurl.h"

#include <memory>

namespace platform {

class CFBundle;
using CFBundleRef = CFBundle*;
using CFAllocatorRef = const void*;

inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

// [any-thread] Opens the bundle in the folder at bundleURL (see NSBundle::bundleWithURL); null
// when there is none. Only the default allocator exists.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, const std::shared_ptr<NSURL>& bundleURL);

// [any-thread] Loads the bundle's executable (dlopen, symbols resolved now and kept local to it);
// true when it is loaded, also when it was already. False, with a log line that says why, when
// the bundle names no executable or it cannot be loaded.
bool CFBundleLoadExecutable(CFBundleRef bundle);

// [any-thread] The same without the log line: a failure fills error (when not null) with a
// description that says why, the loader's own text (dlerror) included, and logs nothing, so that
// a caller with a better place for the reason (a message to the user) can put it there.
bool CFBundleLoadExecutableAndReturnError(CFBundleRef bundle, NSError* error);

// [any-thread] The executable file the bundle names (see NSBundle::executableURL); null when the
// bundle is null or names none.
std::shared_ptr<NSURL> CFBundleCopyExecutableURL(CFBundleRef bundle);

// [any-thread] The function the loaded executable exports under functionName; null when the
// bundle is null or not loaded or exports no such name.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, const char* functionName);

// [any-thread] Frees the bundle reference; null is ignored. Its code stays loaded.
void CFRelease(CFBundleRef bundle);

} // namespace platform
