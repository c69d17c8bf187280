/*
 * Keeps an object's key observers in a list that is replaced instead of edited: adding and
 * removing copy it, change the copy and swap the pointer under observersMutex. post takes the
 * current list and walks it unlocked, so an observer may add or remove observers while it is being
 * called.
 */
#include "platform/nsobject.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace platform {

namespace {

// Shared by all objects, so a token from one object matches no registration in another. The first
// token is 1, which leaves 0 for "not registered".
std::atomic<NSObject::KeyValueObserverToken> lastToken{0};

} // namespace

NSObject::KeyValueObserverToken NSObject::addObserver(std::string key, KeyValueObserver observer) {
    if (!observer) return 0;
    const KeyValueObserverToken token = lastToken.fetch_add(1, std::memory_order_relaxed) + 1;
    auto shared = std::make_shared<const KeyValueObserver>(std::move(observer));
    std::shared_ptr<const Registrations> previous;
    std::lock_guard lock(observersMutex);
    auto next = std::make_shared<Registrations>(*registrations);
    next->push_back({token, std::move(key), std::move(shared)});
    previous = std::exchange(registrations, std::move(next));
    return token;
}

void NSObject::removeObserver(KeyValueObserverToken token) {
    if (token == 0) return;
    // Released after the lock: the observer's captures may be objects with their own teardown.
    std::shared_ptr<const Registrations> previous;
    std::lock_guard lock(observersMutex);
    auto next = std::make_shared<Registrations>(*registrations);
    std::erase_if(*next, [token](const Registration& registration) { return registration.token == token; });
    // An equal size means the token was not found, so the current list stays.
    if (next->size() == registrations->size()) return;
    previous = std::exchange(registrations, std::move(next));
}

bool NSObject::isRegistered(KeyValueObserverToken token) const {
    std::lock_guard lock(observersMutex);
    return std::any_of(registrations->begin(), registrations->end(),
                       [token](const Registration& registration) { return registration.token == token; });
}

void NSObject::post(const std::string& key, NSKeyValueChangeTiming timing) const {
    std::shared_ptr<const Registrations> snapshot;
    {
        std::lock_guard lock(observersMutex);
        snapshot = registrations;
    }
    for (const Registration& registration : *snapshot) {
        // isRegistered locks observersMutex itself and must not be called with it held. It skips
        // an observer that was removed after the snapshot was taken, for instance by one called
        // earlier in this loop.
        if (registration.key != key || !isRegistered(registration.token)) continue;
        (*registration.observer)(key, timing);
    }
}

} // namespace platform
