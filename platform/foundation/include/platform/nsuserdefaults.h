// NSUserDefaults: a program's small settings that outlive a run (the folder last used in a panel),
// as strings under keys, kept in a property list (XML) in the user's configuration folder:
//
//     $XDG_CONFIG_HOME/<program>/defaults.plist      (XDG_CONFIG_HOME unset: $HOME/.config)
//
// <program> is the main bundle's CFBundleName, else the executable's name. Each change is
// written at once (through a temporary file, so a failed write leaves the old file whole); a
// missing or damaged file reads as no settings, with one log line for a damaged one.
//
//     auto defaults = NSUserDefaults::standardUserDefaults();
//     defaults->setString("/home/me/Music", "LastDirectory");
//     auto folder = defaults->stringForKey("LastDirectory");   // std::optional<std::string>
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class NSMutableDictionary;

class NSUserDefaults {
public:
    // [any-thread] The program's settings, read from its file on first use.
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // [any-thread] Forgets the shared object, so the next standardUserDefaults reads its file
    // anew (where the environment now points): a new run, for tests.
    static void resetStandardUserDefaults();
    // [any-thread] Settings kept in the file at path (created when first written).
    explicit NSUserDefaults(std::string path);
    ~NSUserDefaults();

    // [any-thread] The text under key; none when absent or not a text.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // [any-thread] Sets the text under key and writes the file; false (logged) when it could not
    // be written (the value is kept for this run).
    bool setString(const std::string& value, const std::string& key);
    // [any-thread] Removes key and writes the file.
    bool removeObjectForKey(const std::string& key);

    // [any-thread] Where the settings are kept.
    const std::string& path() const { return filePath; }
    // [any-thread] The standard file's path: see above.
    static std::string standardPath();

private:
    bool write() const; // with lock held

    const std::string filePath;
    mutable std::mutex lock;
    std::shared_ptr<NSMutableDictionary> values;
};

} // namespace platform
