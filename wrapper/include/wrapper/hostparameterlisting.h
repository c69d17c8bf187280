// HostParameterListing: the parameter tree and the overview addresses as hosts read them
// (parameterTree, parametersForOverviewWithCount), from any of their threads, while the main
// thread replaces both when the plug-in's parameter titles change.
//
// A publish swaps in new objects that nobody changes afterwards; a reader copies the pointers
// under a mutex held only for the copy and keeps what it copied alive. Not for the render thread:
// the render path reaches the tree through PublishedParameterTree.
#pragma once

#include "orvanne/types.h"
#include "platform/auparametertree.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Orvanne::Mox {

class HostParameterListing {
public:
    using Addresses = std::vector<uint64>;

    // Makes tree and overview what readers get from now on; neither may change afterwards.
    // [creating thread, then main-thread]
    void publish(std::shared_ptr<platform::AUParameterTree> tree, std::shared_ptr<const Addresses> overview);

    // The tree last published, or null. [any-thread, not the render thread]
    std::shared_ptr<platform::AUParameterTree> tree() const;
    // The overview addresses last published, or null. [any-thread, not the render thread]
    std::shared_ptr<const Addresses> overview() const;

private:
    mutable std::mutex mutex;
    std::shared_ptr<platform::AUParameterTree> currentTree;
    std::shared_ptr<const Addresses> currentOverview;
};

} // namespace Orvanne::Mox
