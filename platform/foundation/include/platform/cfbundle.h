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

// [any-thread] The function the loaded executable exports under functionName; null when the
// bundle is null or not loaded or exports no such name.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, const char* functionName);

// [any-thread] Frees the bundle reference; null is ignored. Its code stays loaded.
void CFRelease(CFBundleRef bundle);

} // namespace platform
