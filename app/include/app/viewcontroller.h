// ViewController: the main window's view controller and the window's delegate. It shows the
// wrapped plug-in's editor in the window's container view, adds "Load file..." to the File menu,
// registers the wrapper in-process as "Local AUv3", plays the chosen file through it in a loop
// (AUv3AudioEngine) and switches playback with the play button.
//
// Sequence:
//   1. loadView: the window's content view with the container view filling it.
//   2. viewDidLoad: embedPlugInView (the editor's controller, pinned inside the container view with
//      the standard spacing), addFileMenuEntry, the wrapper registered as aufx/zirk/Tqmo, the engine
//      made for that type and asked for the audio unit, whose completion gives the unit to the
//      editor's controller (which builds the editor).
//   3. Any number of times: handleMenuSelection (open panel, load, an alert on error), togglePlay.
//   4. windowWillClose: the editor goes while its window still exists, then the engine shuts down.
//
// The window follows the editor's size (its controller's preferred content size) and the editor
// its window (the container view follows the window; the editor's X window follows the view's).
// Everything here is [main-thread].
#pragma once

#include "app/auv3audioengine.h"
#include "platform/audiocomponentdescription.h"
#include "platform/auviewcontroller.h"
#include "platform/nsbundle.h"
#include "platform/nsbutton.h"
#include "platform/nsresponder.h"
#include "platform/nsurl.h"
#include "platform/nsview.h"
#include "platform/nswindow.h"
#include "view/auv3wrapperviewcontroller.h"

#include <memory>
#include <optional>
#include <vector>

namespace Orvanne::Mox {

// The component the wrapper is registered and instantiated as: aufx zirk Tqmo, flags 0.
platform::AudioComponentDescription localAudioUnitDescription();

// [test seam] What the controller instantiates, and whether it registers the wrapper first.
struct ViewControllerConfiguration {
    platform::AudioComponentDescription description = localAudioUnitDescription();
    bool registersLocalAudioUnit = true;
};

class ViewController : public platform::NSViewController,
                       public platform::NSWindowDelegate,
                       public platform::NSResponder {
public:
    using Configuration = ViewControllerConfiguration;
    static std::shared_ptr<ViewController> create(Configuration configuration = {});
    ~ViewController() override;

    // The window's outlets, connected before the view loads (mainstoryboard.h).
    std::shared_ptr<platform::NSButton> playButton;
    std::shared_ptr<platform::NSView> containerView() const;
    void setContainerView(std::shared_ptr<platform::NSView> view);

    void loadView() override;
    void viewDidLoad() override;
    void embedPlugInView();
    void addFileMenuEntry();

    // Actions: "handleMenuSelection:" and "togglePlay:".
    void handleMenuSelection(const std::shared_ptr<platform::NSObject>& sender);
    void togglePlay(const std::shared_ptr<platform::NSObject>& sender);
    bool tryToPerform(const platform::SEL& action, const std::shared_ptr<platform::NSObject>& sender) override;

    void windowWillClose(const platform::NSNotification& notification) override;

    // Loads the file at url, as a file chosen in the panel is loaded, and starts playback when it is
    // off; false (after the alert) when the file could not be loaded.
    bool openAudioFile(const std::shared_ptr<platform::NSURL>& url);

    // Observers.
    const std::shared_ptr<AUv3AudioEngine>& audioEngine() const { return engine; }
    const std::shared_ptr<AUv3WrapperViewController>& auV3ViewController() const { return editorController; }
    // The bundle "mox3plugin.appex" of the built-in plug-ins folder; null when it is missing.
    const std::shared_ptr<platform::NSBundle>& extensionBundle() const { return pluginBundle; }

private:
    explicit ViewController(Configuration configuration);
    // The window whose content this controller is; null when none.
    std::shared_ptr<platform::NSWindow> window() const;
    // Loads each location in order; an alert for each that fails. Then the button shows the state.
    void loadAudioFiles(const std::vector<std::shared_ptr<platform::NSURL>>& urls, bool& allLoaded);
    void showLoadError();
    void updatePlayButton(bool playing);
    // The editor asked for another size: the window follows.
    void editorSizeChanged();

    Configuration configuration;
    std::shared_ptr<AUv3AudioEngine> engine;
    std::shared_ptr<AUv3WrapperViewController> editorController;
    platform::NSObject::KeyValueObserverToken sizeToken = 0;
    std::shared_ptr<platform::NSBundle> pluginBundle;
    std::shared_ptr<platform::NSView> _containerView; // guarded by synchronized()
};

} // namespace Orvanne::Mox
