/*
 * Runs a window that hosts one audio unit, shows its editor and plays audio files through it.
 * viewDidLoad embeds the editor, adds menu entries, makes the engine and starts the load;
 * audioUnitArrived then passes the unit to the editor controller and fills the Presets menu. Menu
 * actions arrive as strings in tryToPerform, and dropped files go to openAudioFile. Handlers ask
 * the engine for its current unit at each call instead of keeping one. Closing the window tears
 * down the editor first and the engine last, and the null pointers left behind turn late calls
 * away.
 */
#include "app/viewcontroller.h"

#include "app/mainstoryboard.h"
#include "app/statefile.h"
#include "platform/nsalert.h"
#include "platform/nsdictionary.h"
#include "platform/nsapplication.h"
#include "platform/nslayoutconstraint.h"
#include "platform/nslog.h"
#include "platform/nsmenu.h"
#include "platform/nsopenpanel.h"
#include "platform/nssavepanel.h"
#include "platform/nsuserdefaults.h"
#include "wrapper/auv3wrapper.h"
#include "wrapper/moxbundle.h"

#include <filesystem>
#include <utility>

namespace Orvanne::Mox {
namespace {

// The content view's size until the editor asks for its own.
constexpr platform::NSSize initialContentSize{480, 320};

// Space kept around the editor by its constraints, on each side.
constexpr double editorSpacing = platform::NSLayoutConstraint::standardSpacing;

// Where the folder last chosen in a panel is remembered (NSUserDefaults).
constexpr const char* lastFolderKey = "LastDirectory";

// The "Load file..." panel's settings; dropped files pass the same filter.
std::shared_ptr<platform::NSOpenPanel> audioFilePanel() {
    const auto panel = platform::NSOpenPanel::openPanel();
    panel->setTitle("Choose an audio file");
    panel->setShowsResizeIndicator(true);
    panel->setCanChooseFiles(true);
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseDirectories(false);
    panel->setCanCreateDirectories(true);
    // Extending this list widens the menu command and dragging together, since draggingEntered and
    // performDragOperation ask allowsURL of a panel made here that they do not run.
    panel->setAllowedFileTypes({"aac", "aif", "aiff", "caf", "m4a", "mp3", "wav"});
    return panel;
}

// State files are property lists.
const std::vector<std::string> stateFileTypes{"plist"};

// The description entry supplies the text that showStateError reads through localizedDescription.
platform::NSError noAudioUnitError() {
    return platform::NSError(AUv3AudioEngineErrorDomain, AUv3AudioEngineNoAudioUnitError,
                             platform::NSDictionary::dictionaryWithEntries(
                                 {{platform::NSLocalizedDescriptionKey, "No audio unit is loaded."}}));
}

} // namespace

// Each four-character string is packed into 32 bits, first character highest: "aufx" becomes
// 0x61756678. These codes identify the unit in saved states too, so after changing one,
// loadFullState refuses files written under the earlier codes.
platform::AudioComponentDescription localAudioUnitDescription() {
    return {platform::UTGetOSTypeFromString("aufx"), platform::UTGetOSTypeFromString("zirk"),
            platform::UTGetOSTypeFromString("Tqmo"), 0, 0};
}

// Instances must be owned by a shared_ptr, because viewDidLoad, embedPlugInView and
// addOutputControls call shared_from_this, which throws std::bad_weak_ptr without such an owner.
std::shared_ptr<ViewController> ViewController::create(Configuration configuration) {
    return std::shared_ptr<ViewController>(new ViewController(std::move(configuration)));
}

ViewController::ViewController(Configuration configuration) : configuration(std::move(configuration)) {}

ViewController::~ViewController() {
    // Closed without windowWillClose (an application torn down with the window showing): the
    // editor still goes first.
    removeEditorObservers();
    // After windowWillClose both pointers are already null, so neither teardown nor shutdown runs
    // a second time from here.
    if (editorController) editorController->teardown();
    editorController.reset();
    if (engine) engine->shutdown();
}

// Takes the same lock as setContainerView. The caller gets its own shared pointer, which keeps the
// view alive after the lock is released, even if another view is set meanwhile.
std::shared_ptr<platform::NSView> ViewController::containerView() const {
    auto lock = synchronized();
    return _containerView;
}

void ViewController::setContainerView(std::shared_ptr<platform::NSView> view) {
    auto lock = synchronized();
    _containerView = std::move(view);
}

void ViewController::loadView() {
    // The window's content: the container view fills it and follows its size.
    auto content = platform::NSView::create(platform::NSRect{{0, 0}, initialContentSize});
    auto container = platform::NSView::create(content->bounds());
    container->setAutoresizingMask(platform::NSViewWidthSizable | platform::NSViewHeightSizable);
    content->addSubview(container);
    // Must be stored by the time viewDidLoad runs: embedPlugInView places the editor in whatever
    // containerView answers, and adds it nowhere when that is null.
    setContainerView(std::move(container));
    setView(std::move(content));
}

void ViewController::viewDidLoad() {
    platform::NSViewController::viewDidLoad();
    // Comes first because it makes editorController; audioUnitArrived returns without doing
    // anything when that is null.
    embedPlugInView();
    addFileMenuEntry();

    const platform::AudioComponentDescription description = configuration.description;
    // The subclass has to be registered before the load below, which looks the unit up by the same
    // description.
    if (configuration.registersLocalAudioUnit)
        platform::AUAudioUnit::registerSubclass<AUv3Wrapper>(description, "Orvanne: Local AUv3", 0xFFFFFFFF);
    // The engine must exist before addOutputControls, which passes it to OutputControls::create.
    engine = AUv3AudioEngine::initWithComponentType(description.componentType);
    const auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    addOutputControls();
    // The callback holds a strong reference, so the controller stays alive until the load has
    // answered. The window may have closed by then, which audioUnitArrived checks for itself.
    engine->loadAudioUnitWithComponentDescription(description, [self] { self->audioUnitArrived(); });
}

void ViewController::addOutputControls() {
    // Weak because this object owns output, and output is given the callback: a strong pointer in
    // it could keep the two alive through each other.
    const std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    output = OutputControls::create(engine, [weak](bool playing) {
        if (const auto self = weak.lock()) self->updatePlayButton(playing);
    });
    if (const auto mainMenu = platform::NSApplication::shared()->mainMenu()) {
        // After File, before Presets.
        const auto presets = mainMenu->itemWithTag(presetsMenuTag);
        // Inserting at the index of Presets pushes Presets one place on: with Presets at 2, the
        // new item takes 2 and Presets moves to 3. Without a Presets item, the count of items is
        // used, which appends at the end.
        const long at = presets ? mainMenu->indexOfItem(presets) : mainMenu->numberOfItems();
        mainMenu->insertItem(output->menuItem(), at);
    }
    // window() finds a window only once this controller is its content view controller; before
    // that the indicator is not added.
    if (const auto shown = window()) shown->addLevelIndicator(output->levelIndicator());
}

void ViewController::audioUnitArrived() {
    // The load can finish after windowWillClose has reset both pointers, and then there is nothing
    // left to attach the unit to.
    if (!engine || !editorController) return;
    const auto unit = engine->currentAudioUnit();
    // A null unit fails this cast and the test after it, so only the menu is rebuilt, and it then
    // shows its "No Factory Presets" entry.
    if (const auto wrapper = std::dynamic_pointer_cast<AUv3Wrapper>(unit)) {
        if (!wrapper->hasProcessor()) logMissingPlugIn();
        // Its editor state, heard in editorStateChanged, says whether the editor or the generic
        // view shows.
        editorController->setAudioUnit(wrapper);
    } else if (unit) {
        // Another class of audio unit has no editor this controller could make.
        if (const auto shown = window()) shown->showGenericViewForAudioUnit(unit);
    }
    rebuildPresetsMenu();
}

void ViewController::logMissingPlugIn() {
    // The wrapper asked the loader already: this only reads what it found.
    const MOXBundle& loader = MOXBundle::shared();
    // Two causes look alike to the user: no module was found, where the places searched help, or a
    // module was found but gave no usable processor, where its name helps.
    if (!loader.isLoaded)
        platform::NSLog("no plug-in loaded from the main bundle %@; %@: the audio unit has no buses, parameters or presets",
                        platform::NSBundle::mainBundle()->bundlePath(), loader.searchText());
    else
        platform::NSLog("the plug-in module %@ loaded, but its factory gave no audio processor with an edit controller: "
                        "the audio unit has no buses, parameters or presets",
                        loader.loadedModule());
}

void ViewController::embedPlugInView() {
    const auto plugIns = platform::NSBundle::mainBundle()->builtInPlugInsURL();
    // A missing PlugIns folder or extension bundle is only logged; the editor controller is made
    // in either case.
    pluginBundle = plugIns ? platform::NSBundle::bundleWithURL(plugIns->URLByAppendingPathComponent("mox3plugin.appex"))
                           : nullptr;
    if (!pluginBundle)
        platform::NSLog("no extension bundle mox3plugin.appex in %@; the editor's controller is made without it",
                        plugIns ? plugIns->path() : platform::NSBundle::mainBundle()->bundlePath() + "/Contents/PlugIns");
    // The controller ("AUv3WrapperViewController") makes its own view; the application's bundle
    // declares no extension, so it makes no audio unit either.
    editorController = std::make_shared<AUv3WrapperViewController>();

    const auto container = containerView();
    const auto view = editorController->view();
    view->setFrame(container ? container->bounds() : platform::NSZeroRect);
    if (container) {
        container->addSubview(view);
        // With translation left on, the view's autoresizing mask would become constraints of its
        // own and conflict with those added next.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Each format pins two opposite edges at the standard spacing, H for left and right, V for
        // top and bottom. editorSizeChanged adds the same spacing twice per axis, so the two must
        // change together.
        for (const char* format : {"H:|-[view]-|", "V:|-[view]-|"})
            container->addConstraints(platform::NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, {{"view", view}}));
    }
    const std::weak_ptr<ViewController> weakSelf = std::static_pointer_cast<ViewController>(shared_from_this());
    // The token is kept so that removeEditorObservers can end the observation. The callback locks
    // a weak pointer, so observing does not extend the controller's life.
    sizeToken = editorController->addObserver(
        "preferredContentSize", [weakSelf](const std::string&, platform::NSKeyValueChangeTiming timing) {
            // Observers can be told before and after a change; only afterwards does
            // preferredContentSize answer the new size.
            if (timing != platform::NSKeyValueChangeTiming::didChange) return;
            if (const auto self = weakSelf.lock()) self->editorSizeChanged();
        });
    stateToken = editorController->addObserver(
        "editorState", [weakSelf](const std::string&, platform::NSKeyValueChangeTiming timing) {
            if (timing != platform::NSKeyValueChangeTiming::didChange) return;
            if (const auto self = weakSelf.lock()) self->editorStateChanged();
        });
}

void ViewController::removeEditorObservers() {
    if (!editorController) return;
    // Exchanging each token for 0, which stands for no observer, makes a repeated call harmless.
    // This has to run while editorController is still set, since the removal goes through it.
    for (auto* token : {&sizeToken, &stateToken})
        if (*token) editorController->removeObserver(std::exchange(*token, 0));
}

void ViewController::addFileMenuEntry() {
    const auto mainMenu = platform::NSApplication::shared()->mainMenu();
    const auto fileItem = mainMenu ? mainMenu->itemWithTag(123) : nullptr;
    const auto fileMenu = fileItem ? fileItem->submenu() : nullptr;
    if (!fileMenu) {
        platform::NSLog("the main menu has no item tagged 123 with a submenu: no \"Load file...\" entry");
        return;
    }
    // Positions 0, 1 and 2 put the entries in this order above whatever the File menu already
    // holds. The action strings must match those compared in tryToPerform exactly, or choosing the
    // entry does nothing here. The uppercase "O" makes the shortcut include Shift.
    fileMenu->insertItem(platform::NSMenuItem::initWithTitle("Load file...", "handleMenuSelection:", "O"), 0);
    fileMenu->insertItem(platform::NSMenuItem::initWithTitle("Save State...", "saveState:", "s"), 1);
    fileMenu->insertItem(platform::NSMenuItem::initWithTitle("Load State...", "loadState:", "l"), 2);
}

void ViewController::handleMenuSelection(const std::shared_ptr<platform::NSObject>&) {
    const auto panel = audioFilePanel();
    panel->setDirectoryURL(lastFolder());
    if (panel->runModal() != platform::NSModalResponseOK) return;
    rememberFolderOf(*panel->URLs().front());
    // Required by loadAudioFiles but not read afterwards, because that method has already shown an
    // alert for each failure.
    bool allLoaded = true;
    loadAudioFiles(panel->URLs(), allLoaded);
}

void ViewController::saveState(const std::shared_ptr<platform::NSObject>&) {
    // Checked before the panel opens, so nobody picks a file for nothing. The shared pointer also
    // keeps this unit alive while the panel runs, even if the engine moves to another.
    const auto unit = engine ? engine->currentAudioUnit() : nullptr;
    if (!unit) return showStateError("The state could not be saved.", noAudioUnitError());
    const auto panel = platform::NSSavePanel::savePanel();
    panel->setTitle("Save the audio unit's state");
    panel->setAllowedFileTypes(stateFileTypes);
    panel->setNameFieldStringValue(unit->audioUnitName() + ".plist");
    panel->setDirectoryURL(lastFolder());
    if (panel->runModal() != platform::NSModalResponseOK) return;
    // Remembered as soon as the panel is confirmed, so the next panel opens in this folder even if
    // the save below fails.
    rememberFolderOf(*panel->URL());
    if (const auto error = saveFullState(*unit, panel->URL()->path()))
        showStateError("The state could not be saved.", *error);
}

void ViewController::loadState(const std::shared_ptr<platform::NSObject>&) {
    const auto unit = engine ? engine->currentAudioUnit() : nullptr;
    if (!unit) return showStateError("The state could not be loaded.", noAudioUnitError());
    const auto panel = platform::NSOpenPanel::openPanel();
    panel->setTitle("Choose a state file");
    panel->setAllowedFileTypes(stateFileTypes);
    panel->setDirectoryURL(lastFolder());
    if (panel->runModal() != platform::NSModalResponseOK) return;
    rememberFolderOf(*panel->URLs().front());
    // loadFullState refuses a file before it touches the unit, so on an error the preset marks are
    // still right and need no update.
    if (const auto error = loadFullState(*unit, panel->URLs().front()->path()))
        return showStateError("The state could not be loaded.", *error);
    // A state may carry a preset of its own.
    updatePresetChecks();
}

// Logs first, because runModal blocks until the alert is dismissed.
void ViewController::showStateError(const std::string& message, const platform::NSError& error) {
    platform::NSLog("%@ %@", message, error.localizedDescription());
    platform::NSAlert alert;
    alert.setMessageText(message);
    alert.setInformativeText(error.localizedDescription());
    alert.addButtonWithTitle("OK");
    alert.runModal();
}

std::shared_ptr<platform::NSURL> ViewController::lastFolder() const {
    const auto folder = platform::NSUserDefaults::standardUserDefaults()->stringForKey(lastFolderKey);
    std::error_code ignored;
    // The overload with an error code answers false where the other would throw, so a remembered
    // folder that was deleted or cannot be reached simply gives null.
    if (!folder || !std::filesystem::is_directory(*folder, ignored)) return nullptr;
    return platform::NSURL::fileURLWithPath(*folder);
}

void ViewController::rememberFolderOf(const platform::NSURL& chosen) const {
    // "/Music/loops/a.wav" stores "/Music/loops". A bare "a.wav" has an empty parent, which is not
    // stored, so the earlier folder stays.
    const auto folder = std::filesystem::path(chosen.path()).parent_path().string();
    if (!folder.empty()) platform::NSUserDefaults::standardUserDefaults()->setString(folder, lastFolderKey);
}

// One acceptable file among those dragged is enough, since performDragOperation skips the others.
// Null entries are passed over.
bool ViewController::draggingEntered(const std::vector<std::shared_ptr<platform::NSURL>>& urls) {
    const auto filter = audioFilePanel();
    for (const auto& url : urls)
        if (url && filter->allowsURL(*url)) return true;
    return false;
}

bool ViewController::performDragOperation(const std::vector<std::shared_ptr<platform::NSURL>>& urls) {
    const auto filter = audioFilePanel();
    for (const auto& url : urls)
        if (url && filter->allowsURL(*url)) return openAudioFile(url);
    return false;
}

// Empties the menu before filling it, so it can run again for another unit without leaving old
// entries. Without a unit, or with no usable preset, a single inert entry remains.
void ViewController::rebuildPresetsMenu() {
    const auto mainMenu = platform::NSApplication::shared()->mainMenu();
    const auto presetsItem = mainMenu ? mainMenu->itemWithTag(presetsMenuTag) : nullptr;
    const auto menu = presetsItem ? presetsItem->submenu() : nullptr;
    if (!menu) return;
    while (menu->numberOfItems() > 0) menu->removeItem(menu->itemAtIndex(0));

    const auto unit = engine ? engine->currentAudioUnit() : nullptr;
    const auto presets = unit ? unit->factoryPresets() : nullptr;
    std::size_t listed = 0;
    if (presets) {
        for (const auto& preset : *presets) {
            // A factory preset has a number of 0 or more; anything else is the plug-in misbehaving.
            if (!preset || preset->number() < 0) continue;
            // Tested before adding, so the warning needs one valid preset beyond the limit; a list
            // of exactly maximumPresetItems is shown whole without a message. The count logged is
            // that of the full list, skipped entries included.
            if (listed == maximumPresetItems) {
                platform::NSLog("plug-in misbehaving: %@ factory presets; the Presets menu lists the first %@",
                                std::to_string(presets->size()), std::to_string(maximumPresetItems));
                break;
            }
            // A null or empty name falls back to the number, so preset 3 is listed as "Preset 3".
            const auto& name = preset->name();
            auto item = platform::NSMenuItem::initWithTitle(
                name && !name->empty() ? *name : "Preset " + std::to_string(preset->number()), "selectPreset:", "");
            // The tag is the only link from the item back to its preset: selectPreset and
            // updatePresetChecks both compare it with the preset's number.
            item->setTag(static_cast<long>(preset->number()));
            menu->addItem(item);
            ++listed;
        }
    }
    // The empty action matches nothing in tryToPerform, and it keeps updatePresetChecks from
    // marking this entry.
    if (listed == 0) menu->addItem(platform::NSMenuItem::initWithTitle("No Factory Presets", "", ""));
    updatePresetChecks();
}

void ViewController::selectPreset(const std::shared_ptr<platform::NSObject>& sender) {
    const auto item = std::dynamic_pointer_cast<platform::NSMenuItem>(sender);
    const auto unit = engine ? engine->currentAudioUnit() : nullptr;
    const auto presets = unit ? unit->factoryPresets() : nullptr;
    if (!item || !presets) return;
    // The list is read anew from the current unit, so an item whose number is no longer in it
    // selects nothing. If two presets share a number, the first one wins.
    for (const auto& preset : *presets) {
        if (!preset || preset->number() != item->tag()) continue;
        unit->setCurrentPreset(preset);
        break;
    }
    // Marks are taken from what the unit reports as current, not from the item clicked, so they
    // stay true if the unit keeps another preset.
    updatePresetChecks();
}

void ViewController::updatePresetChecks() {
    const auto mainMenu = platform::NSApplication::shared()->mainMenu();
    const auto presetsItem = mainMenu ? mainMenu->itemWithTag(presetsMenuTag) : nullptr;
    const auto menu = presetsItem ? presetsItem->submenu() : nullptr;
    if (!menu) return;
    const auto unit = engine ? engine->currentAudioUnit() : nullptr;
    const auto current = unit ? unit->currentPreset() : nullptr;
    for (const auto& item : menu->itemArray()) {
        // A host preset is excluded first, because its number does not refer to this factory list.
        // The action test leaves out the placeholder, whose tag was not set from a preset.
        const bool chosen = current && !current->isHostPreset() && item->action() == "selectPreset:" &&
                            item->tag() == current->number();
        item->setState(chosen ? platform::NSControlStateValueOn : platform::NSControlStateValueOff);
    }
}

// Only ever lowers allLoaded, so the caller must set it to true first. A failure does not end the
// loop: if the second of three files fails, one alert appears and the third is still tried.
void ViewController::loadAudioFiles(const std::vector<std::shared_ptr<platform::NSURL>>& urls, bool& allLoaded) {
    for (const auto& url : urls) {
        // Without an engine (the window closed) there is nothing to play through.
        const auto error = engine ? engine->loadAudioFile(url)
                                  : std::optional(platform::NSError(AUv3AudioEngineErrorDomain, AUv3AudioEngineNoAudioUnitError));
        if (!error) continue;
        allLoaded = false;
        platform::NSLog("could not load %@: %@", url->path(), error->localizedDescription());
        showLoadError();
    }
    // Loading stops and restarts playback; the restart may fail.
    if (engine) updatePlayButton(engine->isPlaying());
}

void ViewController::showLoadError() {
    platform::NSAlert alert;
    alert.setMessageText("Error loading file");
    alert.setInformativeText(
        "Something went wrong loading the audio file. Please make sure to select the correct format and try again.");
    alert.addButtonWithTitle("Ok");
    alert.runModal();
}

// Loads one file and makes sure it is heard. The answer covers loading only: a start that fails
// afterwards still gives true, and the button then shows "Play".
bool ViewController::openAudioFile(const std::shared_ptr<platform::NSURL>& url) {
    if (!url) return false;
    bool loaded = true;
    loadAudioFiles({url}, loaded);
    // togglePlay flips the playback state, so calling it while the engine is already playing would
    // stop the sound.
    if (loaded && engine && !engine->isPlaying()) togglePlay(nullptr);
    return loaded;
}

// The sender is not read, which is why openAudioFile can pass null.
void ViewController::togglePlay(const std::shared_ptr<platform::NSObject>&) {
    if (!engine) return;
    // The state startStop answers, not the one asked for: a start that failed shows "Play".
    updatePlayButton(engine->startStop());
}

// The title names what the next press does, not the present state: "Stop" while playing.
void ViewController::updatePlayButton(bool playing) {
    if (playButton) playButton->setTitle(playing ? "Stop" : "Play");
}

// Compares the exact action strings given to the menu items. True means the action was recognised,
// not that it succeeded: a cancelled panel still answers true. A new menu action needs a branch
// here.
bool ViewController::tryToPerform(const platform::SEL& action, const std::shared_ptr<platform::NSObject>& sender) {
    if (action == "handleMenuSelection:") {
        handleMenuSelection(sender);
        return true;
    }
    if (action == "togglePlay:") {
        togglePlay(sender);
        return true;
    }
    if (action == "saveState:") {
        saveState(sender);
        return true;
    }
    if (action == "loadState:") {
        loadState(sender);
        return true;
    }
    if (action == "selectPreset:") {
        selectPreset(sender);
        return true;
    }
    return false;
}

// Every step is guarded by a null check and resets what it released, so a second call, or the
// destructor afterwards, finds nothing left to do.
void ViewController::windowWillClose(const platform::NSNotification&) {
    // The editor goes while the window it is embedded in still exists; then the audio stops.
    if (editorController) {
        // Observers go before teardown, so a state or size change it causes cannot reach
        // editorStateChanged or editorSizeChanged while the window is closing.
        removeEditorObservers();
        editorController->teardown();
        editorController.reset();
    }
    // The generic view lets go of the audio unit before the engine goes.
    if (const auto shown = window(); shown && shown->isShowingGenericView()) shown->showGenericViewForAudioUnit(nullptr);
    // The menu item belongs to the application's main menu and would outlive the window if it were
    // not removed. The index test skips removal when the item was never inserted.
    if (output) {
        output->invalidate();
        if (const auto mainMenu = platform::NSApplication::shared()->mainMenu())
            if (mainMenu->indexOfItem(output->menuItem()) >= 0) mainMenu->removeItem(output->menuItem());
    }
    // The controls were created with this engine, so they are dropped before it shuts down.
    output.reset();
    if (engine) engine->shutdown();
    // From here on a null engine is what handlers see: togglePlay returns, the state commands show
    // their error, and loadAudioFiles reports a failure for each file.
    engine.reset();
    updatePlayButton(false);
}

// Searches the application's windows each time instead of storing a pointer, so the answer is null
// whenever no window has this controller as its content. Callers have to test it.
std::shared_ptr<platform::NSWindow> ViewController::window() const {
    for (const auto& window : platform::NSApplication::shared()->windows())
        if (window->contentViewController().get() == this) return window;
    return nullptr;
}

// Chooses between the plug-in's own editor and the generic view, following the state the editor
// controller reports.
void ViewController::editorStateChanged() {
    const auto shown = window();
    if (!editorController || !shown) return;
    switch (editorController->editorState()) {
    case EditorState::attached:
        // With the editor already in view there is nothing to swap, and returning here leaves the
        // window's size alone.
        if (!shown->isShowingGenericView()) return;
        shown->showGenericViewForAudioUnit(nullptr);
        // Back at the editor's size, not the generic view's.
        editorSizeChanged();
        return;
    case EditorState::unavailable:
    case EditorState::refused:
        // In the editor's place, as for a plug-in without one; the controller logged why.
        if (const auto unit = editorController->audioUnit()) shown->showGenericViewForAudioUnit(unit);
        return;
    // No editor has been decided on yet, so whatever the window shows stays.
    case EditorState::none:
        return;
    }
}

void ViewController::editorSizeChanged() {
    if (!editorController) return;
    const platform::NSSize wanted = editorController->preferredContentSize();
    // A width or height below 1, such as 0 by 0, is treated as no request, so the window keeps its
    // size.
    if (wanted.width < 1 || wanted.height < 1) return;
    // The constraints take editorSpacing from both sides of each axis, so the window gets it back
    // twice: an editor of 600 by 400 with a spacing of s needs 600 + 2s by 400 + 2s.
    if (const auto shown = window())
        shown->setContentSize({wanted.width + 2 * editorSpacing, wanted.height + 2 * editorSpacing});
    // Back within its constraints, at the size asked for when the window could give it.
    if (const auto container = containerView()) container->layout();
}

} // namespace Orvanne::Mox
