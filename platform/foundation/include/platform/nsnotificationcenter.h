// NSNotificationCenter: named notifications about an object, for whoever listens.
//
//     auto token = NSNotificationCenter::defaultCenter().addObserverForName(
//         kAudioComponentInstanceInvalidationNotification, unit.get(), [&](const void*) { ... });
//     ...
//     NSNotificationCenter::defaultCenter().removeObserver(token);
//
// An observer hears the notifications of its name about its object (or about any object, when
// it gave none), on the thread that posts, in the order observers were added. Observers may add
// and remove observers from inside a notification; once removeObserver returns, the observer is
// not called again (a call already running on another thread finishes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class NSNotificationCenter {
public:
    using Observer = std::function<void(const void* object)>;
    using Token = std::uint64_t; // 0 is no observer

    // The process's center. [any-thread]
    static NSNotificationCenter& defaultCenter();

    // [any-thread] Adds observer of name about object (null: any object); 0 for an empty observer.
    Token addObserverForName(std::string name, const void* object, Observer observer);
    // [any-thread] Unknown tokens are ignored.
    void removeObserver(Token token);
    // [any-thread] Tells the observers of name about object.
    void postNotificationName(const std::string& name, const void* object);

private:
    struct Registration {
        Token token;
        std::string name;
        const void* object;
        std::shared_ptr<const Observer> observer;
    };

    std::recursive_mutex postMutex; // held while posting, so removal waits for calls in progress
    std::mutex mutex;               // the members below
    std::vector<Registration> registrations;
    Token lastToken = 0;
};

} // namespace platform
