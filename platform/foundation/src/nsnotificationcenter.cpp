/*
 * Delivers named notifications to observers, synchronously and on the posting thread. mutex guards
 * the registrations and is held briefly, while postMutex is held for a whole post, so posts from
 * different threads run one after another. Code that needs both takes postMutex first; the
 * opposite order could deadlock.
 */
#include "platform/nsnotificationcenter.h"

#include <algorithm>

namespace platform {

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    static NSNotificationCenter center;
    return center;
}

NSNotificationCenter::Token NSNotificationCenter::addObserverForName(std::string name, const void* object, Observer observer) {
    if (!observer) return 0;
    std::lock_guard lock(mutex);
    registrations.push_back({++lastToken, std::move(name), object, std::make_shared<const Observer>(std::move(observer))});
    return lastToken;
}

void NSNotificationCenter::removeObserver(Token token) {
    // Waits for a post in progress on another thread (a post on this thread is let through).
    std::lock_guard posting(postMutex);
    std::lock_guard lock(mutex);
    std::erase_if(registrations, [token](const Registration& registration) { return registration.token == token; });
}

void NSNotificationCenter::postNotificationName(const std::string& name, const void* object) {
    std::lock_guard posting(postMutex);
    std::vector<std::pair<Token, std::shared_ptr<const Observer>>> listeners;
    {
        std::lock_guard lock(mutex);
        // A registration without an object hears the name from any sender.
        for (const Registration& registration : registrations)
            if (registration.name == name && (!registration.object || registration.object == object))
                listeners.emplace_back(registration.token, registration.observer);
    }
    for (const auto& [token, observer] : listeners) {
        // An earlier observer in this loop may have removed a later one, which must then not be
        // called. One added during the post is not in listeners and waits for the next post.
        bool stillThere;
        {
            std::lock_guard lock(mutex);
            stillThere = std::any_of(registrations.begin(), registrations.end(),
                                     [token = token](const Registration& registration) { return registration.token == token; });
        }
        if (stillThere) (*observer)(object);
    }
}

} // namespace platform
