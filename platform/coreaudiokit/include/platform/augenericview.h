// AUGenericView: the view a host shows for an audio unit that brings no editor of its own: one
// control per parameter of the audio unit's parameter tree, grouped and ordered as the tree is,
// with the audio unit's text for each value, in a scroll area.
//
//     auto view = new platform::AUGenericView(audioUnit);   // [main-thread]
//     window->setCentralWidget(view);
//     window->resize(view->preferredSize());
//
// Controls (see src/parametershape.h): a slider for a continuous parameter, a check box for a
// Boolean one, a combo box of the value strings for one that has them; a parameter that is not
// writable (a meter) is shown, disabled. Edits set the parameter through the tree as a host does,
// with the view's own observer token as originator, and mark gestures with Touch and Release.
//
// Following changes: the view observes the tree; changes by others (automation, the plug-in,
// another view) are picked up on the main thread every 1/60 s, or at once by showChanges(), and
// move the control and its text without setting the parameter again. When the audio unit posts
// "parameterTree" (a new tree) the view builds its panel anew from parameterTree() at the next
// pick-up. A null audio unit, a null or empty tree give a panel with one short text. (What a
// wrapped plug-in changes reaches the tree on the platform's main run loop, which the
// application's event loop drives: nsrunloop.h.)
//
// The view is a main-thread object; the audio unit's notifications may come from any thread.
#pragma once

#include "platform/auaudiounit.h"

#include <QSize>
#include <QWidget>

#include <atomic>
#include <memory>

class QScrollArea;
class QTimer;

namespace platform {

namespace genericview {
class ParameterPanel;
}

class AUGenericView : public QWidget {
public:
    // [main-thread]
    explicit AUGenericView(std::shared_ptr<AUAudioUnit> audioUnit, QWidget* parent = nullptr);
    ~AUGenericView() override;
    AUGenericView(const AUGenericView&) = delete;
    AUGenericView& operator=(const AUGenericView&) = delete;

    // [main-thread]
    const std::shared_ptr<AUAudioUnit>& audioUnit() const { return unit; }
    // The size that shows every control without scrolling, within 320 x 120 and 1000 x 700.
    // [main-thread]
    QSize preferredSize() const;
    // Shows the changes made by others since the last pick-up, and builds the panel anew when the
    // tree was replaced; the view's timer calls it every 1/60 s. [main-thread]
    void showChanges();

private:
    // Replaces the panel with one for the audio unit's current tree. [main-thread]
    void rebuild();

    const std::shared_ptr<AUAudioUnit> unit;
    // Set by the "parameterTree" observer on whatever thread the audio unit posts from; held
    // jointly with it, so a notification running while the view goes finds it alive.
    const std::shared_ptr<std::atomic<bool>> treeReplaced = std::make_shared<std::atomic<bool>>(false);
    NSObject::KeyValueObserverToken treeObserver = 0;
    QScrollArea* scrollArea = nullptr;
    genericview::ParameterPanel* panel = nullptr;
    QTimer* timer = nullptr;
};

} // namespace platform
