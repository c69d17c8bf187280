// Container bundles whose plug-in module does not load, for the tests of the command-line hosts:
// one refusing its entry, one without an entry point, one whose code is no shared library.
#pragma once

#include "testsupport/testbundle.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace toolstest {

struct UnloadableCase {
    const char* what;
    std::string module; // the executable file of plugin.mox3
    std::string reason; // why it does not load, as the messages say it
};

// The cases; the module that is no shared library is made in folder.
inline std::vector<UnloadableCase> unloadableCases(const std::string& folder) {
    // Long enough to be read as a header.
    std::ofstream(folder + "/junk.so") << std::string(4096, 'x');
    return {{"bundleEntry answers false", TEST_MODULE_DIR "/testmodule_entry_false.so", "bundleEntry answered false"},
            {"no bundleExit", TEST_MODULE_DIR "/testmodule_no_exit.so", "no bundleExit entry point"},
            {"code that cannot be loaded", folder + "/junk.so", "invalid ELF header"}};
}

// A container bundle at path with module as its plugin.mox3; answers the module's file in it.
inline std::string containerWith(const std::string& path, const std::string& module) {
    testsupport::makeBundle(path, {});
    testsupport::makeBundle(testsupport::plugInsFolder(path) + "/plugin.mox3", {module, {}, false});
    return testsupport::plugInsFolder(path) + "/plugin.mox3/Contents/x86_64-linux/" +
           std::filesystem::path(module).filename().string();
}

} // namespace toolstest
