/*
 * Keeps settings in a dictionary that is read from a property list when the object is made and
 * written back whole after each change. The shared instance is created on first request under its
 * own lock, while each object's lock guards its values. The path comes from the environment and
 * the program's name.
 */
#include "platform/nsuserdefaults.h"

#include "platform/nsbundle.h"
#include "platform/nsdictionary.h"
#include "platform/nserror.h"
#include "platform/nslog.h"
#include "platform/nspropertylistserialization.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

std::mutex& sharedLock() {
    static std::mutex lock;
    return lock;
}

// Callers hold sharedLock() for as long as they use the returned reference, since it is the shared
// pointer itself.
std::shared_ptr<NSUserDefaults>& shared() {
    static std::shared_ptr<NSUserDefaults> defaults;
    return defaults;
}

// The main bundle's CFBundleName, else the executable's file name.
std::string programName() {
    if (const auto bundle = NSBundle::mainBundle(); bundle && bundle->infoDictionary())
        if (const auto* name = bundle->infoDictionary()->objectForKey("CFBundleName").string(); name && !name->empty())
            return *name;
    // On failure the path comes back empty, which selects the fixed name below.
    std::error_code ignored;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return executable.empty() ? std::string("program") : executable.filename().string();
}

} // namespace

std::string NSUserDefaults::standardPath() {
    std::filesystem::path base;
    // A variable that is set but empty counts as unset. With only HOME=/home/u and a program named
    // Foo, the result is /home/u/.config/Foo/defaults.plist.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) base = config;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
    else base = std::filesystem::temp_directory_path();
    return (base / programName() / "defaults.plist").string();
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    std::lock_guard guard(sharedLock());
    if (!shared()) shared() = std::make_shared<NSUserDefaults>(standardPath());
    return shared();
}

// Drops only the shared reference: the file stays, code that still holds the old object keeps it,
// and the next standardUserDefaults() reads the file anew.
void NSUserDefaults::resetStandardUserDefaults() {
    std::lock_guard guard(sharedLock());
    shared().reset();
}

NSUserDefaults::NSUserDefaults(std::string path) : filePath(std::move(path)), values(NSMutableDictionary::dictionary()) {
    std::error_code ignored;
    // No file yet is a normal start with empty values, so nothing is logged.
    if (!std::filesystem::exists(filePath, ignored)) return;
    NSError error;
    const Value stored = NSPropertyListSerialization::propertyListWithContentsOfFile(filePath, &error);
    if (const auto dictionary = stored.dictionary()) values->addEntriesFromDictionary(*dictionary);
    else NSLog("settings file %@ is damaged and is ignored: %@", filePath, error.localizedDescription());
}

NSUserDefaults::~NSUserDefaults() = default;

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard guard(lock);
    // A stored value of another type, such as a number, gives nullopt and is not converted.
    if (const auto* text = values->objectForKey(key).string()) return *text;
    return std::nullopt;
}

// The value in memory changes even if the write fails; false means only that the file was not
// updated.
bool NSUserDefaults::setString(const std::string& value, const std::string& key) {
    std::lock_guard guard(lock);
    values->setObject(value, key);
    return write();
}

bool NSUserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard guard(lock);
    values->removeObjectForKey(key);
    return write();
}

// Called with lock held, so values cannot change while they are being written. It must not take
// the lock itself.
bool NSUserDefaults::write() const {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(filePath).parent_path(), ignored);
    NSError error;
    if (NSPropertyListSerialization::writePropertyList(Value(std::static_pointer_cast<NSDictionary>(values)), filePath,
                                                       NSPropertyListFormat::xml, &error))
        return true;
    NSLog("could not write settings file %@: %@", filePath, error.localizedDescription());
    return false;
}

} // namespace platform
