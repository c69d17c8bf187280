// ViewController: the main window's view controller and the window's delegate. It shows the
// wrapped plug-in's editor in the window's container view (or, for a plug-in without one, the
// generic view of its parameters in that place), adds "Load file...", "Save State..." and "Load
// State..." to the File menu and lists the factory presets in the Presets menu, registers the
// wrapper in-process as "Local AUv3", plays the chosen (or dropped) file through it in a loop
// (AUv3AudioEngine) and switches playback with the play button. Panels open in the folder last
// chosen in one, remembered across runs (NSUserDefaults, "LastDirectory").
//
// Sequence:
//   1. loadView: the window's content view with the container view filling it.
//   2. viewDidLoad: embedPlugInView (the editor's controller, pinned inside the container view with
//      the standard spacing), addFileMenuEntry, the wrapper registered as aufx/zirk/Tqmo, the engine
//      made for that type and asked for the audio unit, whose completion (audioUnitArrived) gives
//      the unit to the editor's controller (which builds the editor) and fills the Presets
//      menu. The editor's controller tells how its editor ended (its "editorState"): when the
//      plug-in has none or its view refused to attach, the generic view shows in its place; when
//      an editor is attached, the editor shows. A wrapper whose plug-in did not load (no module,
//      one that could not be loaded or refused its entry, a factory without a processor) is
//      logged in one line that names the module and why.
//   3. Any number of times: handleMenuSelection (open panel, load, an alert on error), a drop of
//      files, togglePlay, saveState / loadState (panel, state file, an alert on error),
//      selectPreset.
//   4. windowWillClose: the editor (or the generic view) goes while its window still exists, then
//      the engine shuts down.
//
// The window follows the editor's size (its controller's preferred content size) and the editor
// its window (the container view follows the window; the editor's X window follows the view's).
// Everything here is [main-thread].
#pragma once

#include "app/auv3audioengine.h"
#include "app/outputcontrols.h"
#include "platform/audiocomponentdescription.h"
#include "platform/auviewcontroller.h"
#include "platform/nsbundle.h"
#include "platform/nsbutton.h"
#include "platform/nsresponder.h"
#include "platform/nsurl.h"
#include "platform/nsview.h"
#include "platform/nswindow.h"
#include "view/auv3wrapperviewcontroller.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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
                       public platform::NSDraggingDestination,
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

    // Actions: "handleMenuSelection:", "togglePlay:", "saveState:", "loadState:" and
    // "selectPreset:" (sent by an item of the Presets menu, whose tag is the preset's number).
    void handleMenuSelection(const std::shared_ptr<platform::NSObject>& sender);
    void togglePlay(const std::shared_ptr<platform::NSObject>& sender);
    // Save panel, then the audio unit's full state written there; an alert when that fails.
    void saveState(const std::shared_ptr<platform::NSObject>& sender);
    // Open panel for a state file, then given to the audio unit; an alert (nothing changed) when
    // that fails.
    void loadState(const std::shared_ptr<platform::NSObject>& sender);
    void selectPreset(const std::shared_ptr<platform::NSObject>& sender);
    bool tryToPerform(const platform::SEL& action, const std::shared_ptr<platform::NSObject>& sender) override;

    void windowWillClose(const platform::NSNotification& notification) override;

    // Dropped files: taken when one passes the "Load file..." panel's filter; the first such is
    // opened as openAudioFile does.
    bool draggingEntered(const std::vector<std::shared_ptr<platform::NSURL>>& urls) override;
    bool performDragOperation(const std::vector<std::shared_ptr<platform::NSURL>>& urls) override;

    // Empties the Presets menu and lists the audio unit's factory presets in it (at most
    // maximumPresetItems; "No Factory Presets" when there are none), the current one checked.
    void rebuildPresetsMenu();
    static constexpr std::size_t maximumPresetItems = 512;

    // Loads the file at url, as a file chosen in the panel is loaded, and starts playback when it is
    // off; false (after the alert) when the file could not be loaded.
    bool openAudioFile(const std::shared_ptr<platform::NSURL>& url);

    // Observers.
    const std::shared_ptr<AUv3AudioEngine>& audioEngine() const { return engine; }
    // The Audio menu and the output meter; null before viewDidLoad and after the window closed.
    const std::shared_ptr<OutputControls>& outputControls() const { return output; }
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
    // An alert of our own dialogs: message, then the error's description.
    void showStateError(const std::string& message, const platform::NSError& error);
    // The folder the last panel chose in, remembered across runs; null when none (or gone).
    std::shared_ptr<platform::NSURL> lastFolder() const;
    void rememberFolderOf(const platform::NSURL& chosen) const;
    // The Presets menu's check marks follow the audio unit's current preset.
    void updatePresetChecks();
    // The audio unit arrived: the editor, else the generic view; the Presets menu.
    void audioUnitArrived();
    // One log line on why a wrapper has no plug-in.
    static void logMissingPlugIn();
    // The Audio menu (in the main menu, before Presets) and the output meter (in the window).
    void addOutputControls();
    void updatePlayButton(bool playing);
    // The editor asked for another size: the window follows.
    void editorSizeChanged();
    // The editor's controller made (or took down) an editor: the editor or the generic view shows.
    void editorStateChanged();
    // Stops hearing the editor's controller.
    void removeEditorObservers();

    Configuration configuration;
    std::shared_ptr<AUv3AudioEngine> engine;
    std::shared_ptr<OutputControls> output;
    std::shared_ptr<AUv3WrapperViewController> editorController;
    platform::NSObject::KeyValueObserverToken sizeToken = 0;
    platform::NSObject::KeyValueObserverToken stateToken = 0;
    std::shared_ptr<platform::NSBundle> pluginBundle;
    std::shared_ptr<platform::NSView> _containerView; // guarded by synchronized()
};

} // namespace Orvanne::Mox
