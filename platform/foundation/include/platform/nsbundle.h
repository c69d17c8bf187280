// NSBundle: a folder that holds an executable, its information dictionary and its plug-ins,
// held by std::shared_ptr.
//
//     <bundle>/Contents/Info.plist                           information dictionary (property list)
//     <bundle>/Contents/x86_64-linux/<CFBundleExecutable>    the executable
//     <bundle>/Contents/PlugIns/                             built-in plug-ins, bundles themselves
//
// The information dictionary is read once, when the bundle object is made. A bundle whose
// Info.plist is missing or is no property-list dictionary has an empty dictionary; one log line
// says why.
#pragma once

#include "platform/nsdictionary.h"
#include "platform/nsurl.h"
#include "platform/value.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class NSBundle {
public:
    // The folder inside Contents that holds the executable.
    static constexpr const char* executableFolderName = "x86_64-linux";

    // Use bundleWithURL or mainBundle.
    NSBundle(std::string path, std::shared_ptr<NSDictionary> info);
    NSBundle(const NSBundle&) = delete;
    NSBundle& operator=(const NSBundle&) = delete;

    // [any-thread] The bundle of the running program (bundleContainingProgram of
    // /proc/self/exe). Never null. Made on the first call and kept, unless a test sets another.
    static std::shared_ptr<NSBundle> mainBundle();
    // [any-thread] Makes bundle the main bundle (tests); null goes back to the program's bundle.
    static void setMainBundle(std::shared_ptr<NSBundle> bundle);

    // [any-thread] For a program at <bundle>/Contents/x86_64-linux/<name>, that <bundle>;
    // otherwise the program's own folder, with the information dictionary of its
    // Contents/Info.plist if there is one (else, quietly, an empty one). Never null.
    static std::shared_ptr<NSBundle> bundleContainingProgram(const std::string& programPath);

    // [any-thread] The bundle of the executable or shared library that holds address (a function
    // or object of that code): bundleContainingProgram of its file. Code can find its own bundle
    // this way when it was loaded into another program. Null when no loaded file holds address.
    static std::shared_ptr<NSBundle> bundleForAddress(const void* address);

    // [any-thread] The bundle in the folder at url; null when url is null or the folder does not
    // exist or has no Contents folder.
    static std::shared_ptr<NSBundle> bundleWithURL(const std::shared_ptr<NSURL>& url);

    const std::string& bundlePath() const { return path; }
    std::shared_ptr<NSURL> bundleURL() const;
    // [any-thread] Contents/PlugIns; null when the bundle has no such folder (now).
    std::shared_ptr<NSURL> builtInPlugInsURL() const;
    // [any-thread] Contents/x86_64-linux/<CFBundleExecutable>; null when the information
    // dictionary names no executable, or names something other than a plain file name.
    std::shared_ptr<NSURL> executableURL() const;

    // Never null; empty when Info.plist is missing or malformed.
    const std::shared_ptr<NSDictionary>& infoDictionary() const { return info; }
    // The information dictionary's value for key; nil when absent. Lives as long as the bundle.
    const Value& objectForInfoDictionaryKey(std::string_view key) const { return info->objectForKey(key); }
    // CFBundleIdentifier; empty when there is none.
    std::string bundleIdentifier() const;

    std::string description() const;

private:
    std::string path;
    std::shared_ptr<NSDictionary> info;
};

} // namespace platform
