// Bundle folders built by tests: Contents/Info.plist, the executable in Contents/x86_64-linux/,
// built-in plug-ins in Contents/PlugIns/.
#pragma once

#include <map>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

struct BundleSpec {
    // Copied into Contents/x86_64-linux/ under its own file name; empty: no executable.
    std::string executableSource;
    // String entries of Info.plist besides CFBundleExecutable.
    std::map<std::string, std::string> info;
    // Creates Contents/PlugIns even when nothing is put there.
    bool withPlugInsFolder = true;
};

// Makes the bundle folder at path (parents included) and answers path.
std::string makeBundle(const std::string& path, const BundleSpec& spec);

// The built-in plug-ins folder of the bundle at bundlePath.
std::string plugInsFolder(const std::string& bundlePath);

} // namespace testsupport
