// PublishedParameterTree: the wrapper's current parameter tree and its observer token, as seen by
// threads other than the one that rebuilds them.
//
// The plug-in reports edits (beginEdit / performEdit / endEdit) from any thread, the render
// thread included, while the main thread may replace the tree when parameter titles change. A
// reader enters a ReaderGate, loads the published pair, uses the parameter and leaves: no lock,
// wait or allocation. A new pair is published with one atomic store; the old one is freed once
// every reader that might still hold it has left (or, when the publisher is itself inside a
// reader, by a later publish or with this object).
#pragma once

#include "platform/auparametertree.h"
#include "platform/readergate.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvanne::Mox {

class PublishedParameterTree {
public:
    PublishedParameterTree() = default;
    ~PublishedParameterTree();
    PublishedParameterTree(const PublishedParameterTree&) = delete;
    PublishedParameterTree& operator=(const PublishedParameterTree&) = delete;

    // Makes tree and token what readers see from now on; waits for readers of the previous pair.
    // [any-thread, not the render thread]
    void publish(std::shared_ptr<platform::AUParameterTree> tree, platform::AUParameterObserverToken token);

    // Calls use(parameter, token) with the published tree's parameter at address while the tree
    // cannot go away, and answers true; false, use not called, when nothing is published or the
    // tree has no such parameter. Never locks, waits or allocates itself. [any-thread]
    template <class Use>
    bool withParameter(platform::AUParameterAddress address, Use&& use) {
        platform::ReaderGate::Reader reader(gate);
        const Published* published = current.load(std::memory_order_acquire);
        if (!published || !published->tree) return false;
        // The tree holds the parameter too: dropping this reference inside the gate frees nothing.
        const std::shared_ptr<platform::AUParameter> parameter = published->tree->parameterWithAddress(address);
        if (!parameter) return false;
        use(*parameter, published->token);
        return true;
    }

private:
    struct Published {
        std::shared_ptr<platform::AUParameterTree> tree;
        platform::AUParameterObserverToken token;
    };

    platform::ReaderGate gate;
    std::atomic<Published*> current{nullptr};
    std::mutex retiredMutex;
    std::vector<Published*> retired; // unpublished, not yet known to be unread
};

} // namespace Orvanne::Mox
