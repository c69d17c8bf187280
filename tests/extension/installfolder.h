// Install folders made by the extension tests: copies of test extensions, each with an Info.plist
// the test describes key by key, so that every way an Info.plist can be wrong is one field away
// from the good one.
#pragma once

#include "platform/value.h"
#include "testsupport/testbundle.h"

#include <string>

namespace extensiontest {

// What an extension bundle holds. A nil value leaves its key out.
struct ExtensionSpec {
    // Copied into Contents/x86_64-linux/ under its own name; empty: no module file.
    std::string module;
    platform::Value executable; // CFBundleExecutable; nil: the module's file name
    platform::Value pointIdentifier = "com.apple.AudioUnit-UI";
    platform::Value principalClass = "TestViewController";
    platform::Value type = "aufx";
    platform::Value subtype = "Fx00";
    platform::Value manufacturer = "Tsts";
    platform::Value name = "Orvanne Test: Fixture";
    platform::Value version = 1;
    // Given: the AudioComponents value instead of the one entry of the fields above.
    platform::Value components;
    bool withExtensionDictionary = true;
    bool withInfoPlist = true;
    // Not empty: written as Contents/Info.plist instead of a property list.
    std::string rawInfoPlist;
    // Contents/PlugIns/plugin.mox3 with this module; empty: none.
    std::string plugInModule;
};

// The good fixture module built for these tests.
std::string fixtureModule();
// Its variants: no class table, a class table of layout version 0.
std::string fixtureModuleWithoutTable();
std::string fixtureModuleWithOldTable();

class InstallFolder {
public:
    InstallFolder() = default;

    const std::string& path() const { return folder.path(); }
    // Makes <path>/<name>.appex as spec says and answers its path.
    std::string add(const std::string& name, const ExtensionSpec& spec) const;
    // Copies the whole bundle at source to <path>/<its name> and answers the copy's path.
    std::string copy(const std::string& source) const;

private:
    testsupport::TemporaryFolder folder;
};

} // namespace extensiontest
