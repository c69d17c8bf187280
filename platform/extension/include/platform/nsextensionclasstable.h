// The class table: how an extension's module lets the extension runtime create its principal class
// by the name that its Info.plist gives ("NSExtension" -> "NSExtensionPrincipalClass").
//
// The module exports one function with C linkage, NSExtensionGetClassTable, that answers a table
// of {class name, create function}. The runtime looks the function up once, after loading the
// module, and calls the create function of the principal class each time it needs a new principal
// object. An audio-unit extension's principal class is an AUViewController (or any NSObject) that
// adopts AUAudioUnitFactory.
//
//     extern "C" __attribute__((visibility("default")))
//     const platform::NSExtensionClassTable* NSExtensionGetClassTable() {
//         static const platform::NSExtensionClass classes[] = {
//             {"MyViewController", &platform::NSExtensionCreateObject<MyViewController>},
//         };
//         static const platform::NSExtensionClassTable table{platform::NSExtensionClassTableVersion,
//                                                            std::size(classes), classes};
//         return &table;
//     }
//
// The table and its names live as long as the module (modules are never unloaded). The objects
// cross the module boundary as std::shared_ptr<NSObject>: module and host share the platform's
// libraries and their types.
#pragma once

#include "platform/nsobject.h"

#include <cstdint>
#include <memory>

namespace platform {

// The layout of the table below; a module built against another layout is refused.
inline constexpr std::uint32_t NSExtensionClassTableVersion = 1;

// The exported name of the table function.
inline constexpr const char* NSExtensionGetClassTableName = "NSExtensionGetClassTable";

// Makes one new object of the class; null when it cannot. [any-thread]
using NSExtensionCreateFunction = std::shared_ptr<NSObject> (*)();

struct NSExtensionClass {
    const char* name;
    NSExtensionCreateFunction create;
};

struct NSExtensionClassTable {
    std::uint32_t version; // NSExtensionClassTableVersion
    std::uint32_t count;   // entries in classes
    const NSExtensionClass* classes;
};

// The type of the exported NSExtensionGetClassTable; it answers null when the module has no table.
using NSExtensionGetClassTableFunction = const NSExtensionClassTable* (*)();

// A create function for a class that is default-constructible and derives from NSObject.
template <class T>
std::shared_ptr<NSObject> NSExtensionCreateObject() {
    return std::make_shared<T>();
}

} // namespace platform
