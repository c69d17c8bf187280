// NSObject: the base of platform objects that tell observers about changes of their properties
// (key-value change notifications) and offer a lock tied to the object.
//
//     // the audio unit, when its latency changed:
//     willChangeValueForKey("latency");
//     didChangeValueForKey("latency");
//
//     // a host:
//     auto token = unit->addObserver("latency", [&](const std::string&, NSKeyValueChangeTiming timing) {
//         if (timing == NSKeyValueChangeTiming::didChange) readLatency();
//     });
//     ...
//     unit->removeObserver(token);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Whether a notification comes before or after the change.
enum class NSKeyValueChangeTiming { willChange, didChange };

class NSObject {
public:
    using KeyValueObserver = std::function<void(const std::string& key, NSKeyValueChangeTiming timing)>;
    // Identifies one added observer; 0 is no observer.
    using KeyValueObserverToken = std::uint64_t;

    NSObject() = default;
    virtual ~NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    // [any-thread] Adds an observer of key; it is called, on the thread that posts, for each
    // will-change and did-change notification of that key. Returns its token; 0 (nothing added)
    // for an empty observer.
    KeyValueObserverToken addObserver(std::string key, KeyValueObserver observer);
    // [any-thread] Removes the observer of token; unknown tokens are ignored. Once
    // removeObserver has returned the observer is not called again, also not by a notification
    // that is being posted meanwhile (a call already running on another thread finishes).
    void removeObserver(KeyValueObserverToken token);

    // [any-thread] Tell the observers of key, in the order they were added, that its value is
    // about to change / has changed. Observers may add and remove observers meanwhile.
    void willChangeValueForKey(const std::string& key) const { post(key, NSKeyValueChangeTiming::willChange); }
    void didChangeValueForKey(const std::string& key) const { post(key, NSKeyValueChangeTiming::didChange); }

    // [any-thread] The object's own recursive lock, held while the returned lock lives:
    //     auto lock = synchronized();
    [[nodiscard]] std::unique_lock<std::recursive_mutex> synchronized() const {
        return std::unique_lock<std::recursive_mutex>(objectLock);
    }

private:
    struct Registration {
        KeyValueObserverToken token;
        std::string key;
        std::shared_ptr<const KeyValueObserver> observer;
    };
    using Registrations = std::vector<Registration>;

    void post(const std::string& key, NSKeyValueChangeTiming timing) const;
    bool isRegistered(KeyValueObserverToken token) const;

    mutable std::mutex observersMutex;
    // Replaced, never changed in place, so that posting works on a snapshot without the lock.
    std::shared_ptr<const Registrations> registrations = std::make_shared<const Registrations>();
    mutable std::recursive_mutex objectLock;
};

} // namespace platform
