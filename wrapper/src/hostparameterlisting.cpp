#include "wrapper/hostparameterlisting.h"

#include <utility>

namespace Orvanne::Mox {

void HostParameterListing::publish(std::shared_ptr<platform::AUParameterTree> tree,
                                   std::shared_ptr<const Addresses> overview) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        currentTree.swap(tree);
        currentOverview.swap(overview);
    }
    // The previous pair is dropped here, outside the lock: freeing a whole tree can take a while.
}

std::shared_ptr<platform::AUParameterTree> HostParameterListing::tree() const {
    std::lock_guard<std::mutex> lock(mutex);
    return currentTree;
}

std::shared_ptr<const HostParameterListing::Addresses> HostParameterListing::overview() const {
    std::lock_guard<std::mutex> lock(mutex);
    return currentOverview;
}

} // namespace Orvanne::Mox
