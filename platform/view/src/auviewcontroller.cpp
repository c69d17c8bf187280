/*
 * Loads a controller's view lazily and announces changes of its preferred size to observers. A
 * view set before the first ask is returned as it is, and then neither loadView nor viewDidLoad
 * runs.
 */
#include "platform/auviewcontroller.h"

#include <utility>

namespace platform {

NSViewController::NSViewController() = default;

NSViewController::~NSViewController() = default;

std::shared_ptr<NSView> NSViewController::view() {
    // A loadView that asks for the view before installing one gets none, not endless recursion.
    if (!controllerView && !loadingView) {
        loadingView = true;
        loadView();
        loadingView = false;
        // Runs with the view in place, so viewDidLoad may call view(). If loadView installed
        // nothing, the next ask tries again.
        if (controllerView) viewDidLoad();
    }
    return controllerView;
}

bool NSViewController::isViewLoaded() const { return controllerView != nullptr; }

void NSViewController::loadView() { setView(NSView::create(NSZeroRect)); }

void NSViewController::viewDidLoad() {}

void NSViewController::setView(std::shared_ptr<NSView> view) { controllerView = std::move(view); }

NSSize NSViewController::preferredContentSize() const { return preferred; }

void NSViewController::setPreferredContentSize(NSSize size) {
    // Setting the same size ends here, before observers are told.
    if (size == preferred) return;
    willChangeValueForKey("preferredContentSize");
    preferred = size;
    didChangeValueForKey("preferredContentSize");
}

std::shared_ptr<AUAudioUnit> AUViewController::audioUnit() const { return nullptr; }

AUAudioUnitFactory::~AUAudioUnitFactory() = default;

} // namespace platform
