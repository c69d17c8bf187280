/*
 * Swaps in a new tree and token for readers, and frees replaced pairs only once the gate's wait
 * succeeds.
 */
#include "wrapper/publishedparametertree.h"

namespace Orvanne::Mox {

// Does not wait on the gate, so no reader may still be inside.
PublishedParameterTree::~PublishedParameterTree() {
    delete current.load();
    for (Published* old : retired) delete old;
}

void PublishedParameterTree::publish(std::shared_ptr<platform::AUParameterTree> tree,
                                     platform::AUParameterObserverToken token) {
    Published* old = current.exchange(new Published{std::move(tree), token}, std::memory_order_acq_rel);
    std::vector<Published*> unpublished;
    {
        std::lock_guard<std::mutex> lock(retiredMutex);
        if (old) retired.push_back(old);
        unpublished.swap(retired);
    }
    // Everything taken here was unpublished before the wait begins.
    if (gate.synchronize()) {
        for (Published* entry : unpublished) delete entry;
        return;
    }
    // The wait did not succeed, so the entries go back for the next publish or the destructor to
    // free.
    std::lock_guard<std::mutex> lock(retiredMutex);
    retired.insert(retired.end(), unpublished.begin(), unpublished.end());
}

} // namespace Orvanne::Mox
