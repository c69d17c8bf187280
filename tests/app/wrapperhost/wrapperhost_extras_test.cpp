// What WrapperHost offers beyond playing a file, over the example effect (it has an editor and
// factory presets): the Presets menu, saving and loading the state, files dropped on the window,
// the folder remembered across runs, and audio units of the tests' own with odd preset lists.
#include "wrapperhostfixture.h"

#include "app/statefile.h"
#include "platform/nspropertylistserialization.h"
#include "testsupport/testdisplay.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>

using namespace wrapperhosttest;

namespace {

// The example effect's Gain (examples/effect/include/examples/effect/parameters.h).
constexpr AUParameterAddress gainAddress = 101;

// Reached by tag, so neither the menu's title nor its place matters. The item is dereferenced
// without a null check: call this only after launch() has put up the main menu.
std::shared_ptr<NSMenu> presetsMenu() {
    return NSApplication::shared()->mainMenu()->itemWithTag(Orvanne::Mox::presetsMenuTag)->submenu();
}

// The Qt menu bar's action titled title, in any menu; null when none.
QAction* qtAction(const NSWindow& window, const std::string& title) {
    // findChildren searches recursively, so actions in nested menus count too. The text must match
    // exactly, and the first match wins when two menus share a title.
    for (QAction* action : window.qtWindow()->menuBar()->findChildren<QAction*>())
        if (action->text() == QString::fromStdString(title)) return action;
    return nullptr;
}

struct WrapperHostExtras : WrapperHostFixture {
    // The null target leaves it to the application to find who answers the action, as for a menu
    // item without a target. The item goes along as the sender, which selectPreset: needs to know
    // what was chosen.
    void send(const SEL& action, const std::shared_ptr<NSMenuItem>& item = nullptr) {
        application->sendAction(action, nullptr, item);
    }
    // Looks the parameter up afresh on each call, so it belongs to whatever unit is current. Needs
    // a launched controller with an audio unit.
    std::shared_ptr<AUParameter> gain() { return controller->audioEngine()->currentAudioUnit()->parameterTree()->parameterWithAddress(gainAddress); }

    // Drags urls over the window and drops them there; whether each was accepted.
    std::pair<bool, bool> dragAndDrop(const std::vector<std::filesystem::path>& files) {
        // Both events keep only a pointer to this data, so it has to outlive them; sendEvent
        // delivers before it returns, which makes a local enough.
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The enter comes before the drop, as in a real drag. The drop is sent even if the enter
        // was refused, so a refusal is seen at both stages.
        QCoreApplication::sendEvent(window->qtWindow(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->qtWindow(), &drop);
        // Qt's drag and drop events start out ignored, so true means that a handler accepted the
        // event. The enter's answer is first, the drop's second.
        return {enter.isAccepted(), drop.isAccepted()};
    }
};

TEST_F(WrapperHostExtras, TheEffectShowsItsEditorNotTheGenericView) {
    // A window for the editor to attach to (offscreen, the editor's view makes one of its own);
    // without any, the effect's editor refuses and the generic view shows instead.
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
    launch();
    EXPECT_NE(controller->auV3ViewController()->plugView(), nullptr);
    EXPECT_EQ(controller->auV3ViewController()->editorState(), Orvanne::Mox::EditorState::attached);
    EXPECT_FALSE(window->isShowingGenericView());
    // Null says that the generic view was not kept at all, which is more than being hidden behind
    // the editor.
    EXPECT_EQ(window->genericView(), nullptr);
    // isVisibleTo asks whether the host would show if the window did, so the answer does not hang
    // on the window itself being on screen.
    EXPECT_TRUE(window->contentHost()->isVisibleTo(window->qtWindow()));
}

TEST_F(WrapperHostExtras, ThePresetsMenuListsTheFactoryPresetsAndChoosingOneSetsAndChecksIt) {
    launch();
    const auto unit = controller->audioEngine()->currentAudioUnit();
    const auto presets = unit->factoryPresets();
    ASSERT_NE(presets, nullptr);
    // Two are needed because the test moves the choice from item 1 to item 0 and watches the check
    // mark follow.
    ASSERT_GE(presets->size(), 2u) << "the example effect has programs";
    const auto menu = presetsMenu();
    // An exact count: one item for each preset, with no placeholder, heading or separator among
    // them.
    ASSERT_EQ(menu->numberOfItems(), static_cast<long>(presets->size()));
    for (std::size_t i = 0; i < presets->size(); ++i) {
        const auto item = menu->itemAtIndex(static_cast<long>(i));
        // Menu order is list order, while the tag holds the preset's own number, which need not
        // equal its index.
        EXPECT_EQ(item->title(), (*presets)[i]->name().value_or("")) << "item " << i;
        EXPECT_EQ(item->tag(), (*presets)[i]->number()) << "item " << i;
        EXPECT_EQ(item->action(), "selectPreset:");
    }

    // Chosen through the responder chain, then in the Qt menu bar, as a person does.
    const auto second = menu->itemAtIndex(1);
    send("selectPreset:", second);
    ASSERT_NE(unit->currentPreset(), nullptr);
    EXPECT_EQ(unit->currentPreset()->number(), (*presets)[1]->number());
    // Items are compared by pointer, so just the chosen one may be checked. This also relies on
    // the menu keeping its items when a preset is chosen: were they replaced, none would equal
    // second and the checked one would fail.
    for (const auto& item : menu->itemArray())
        EXPECT_EQ(item->state(), item == second ? NSControlStateValueOn : NSControlStateValueOff) << item->title();
    QAction* shownSecond = qtAction(*window, second->title());
    ASSERT_NE(shownSecond, nullptr);
    EXPECT_TRUE(shownSecond->isChecked());

    QAction* shownFirst = qtAction(*window, menu->itemAtIndex(0)->title());
    ASSERT_NE(shownFirst, nullptr);
    // Item 0 has to start unchecked, or the check found on it after the trigger would prove
    // nothing.
    EXPECT_FALSE(shownFirst->isChecked());
    // The way back from Qt: triggering the QAction must reach the unit and move the check mark in
    // the NSMenu as well.
    shownFirst->trigger();
    EXPECT_EQ(unit->currentPreset()->number(), (*presets)[0]->number());
    EXPECT_EQ(menu->itemAtIndex(0)->state(), NSControlStateValueOn);
    EXPECT_EQ(menu->itemAtIndex(1)->state(), NSControlStateValueOff);
}

TEST_F(WrapperHostExtras, SavingThenLoadingTheStateBringsAParameterBack) {
    launch();
    // The plug-in's processor holds the state and learns new values as it renders: play, then
    // wait until the state shows the change.
    chooseInMenu({sine()});
    clickPlay();
    const auto unit = controller->audioEngine()->currentAudioUnit();
    // Taken before the gain changes, as the wait below ends when the state differs from this
    // snapshot.
    const auto before = unit->fullState();
    gain()->setValue(0.25f);
    // Up to 200 waits of 10 ms, so about two seconds at most. qWait keeps the event loop running
    // meanwhile, and the loop stops at the first difference.
    for (int i = 0; i < 200 && unit->fullState()->isEqualToDictionary(*before); ++i) QTest::qWait(10);
    // The loop may also end by running out of tries; saving then would store the old gain and make
    // the later check misleading.
    ASSERT_FALSE(unit->fullState()->isEqualToDictionary(*before));
    // Given without an extension on purpose: the file is expected at mine.plist.
    person.saveChoice = NSURL::fileURLWithPath((folder / "mine").string());
    send("saveState:");
    EXPECT_EQ(person.savePanels, 1);
    const auto saved = folder / "mine.plist";
    ASSERT_TRUE(std::filesystem::exists(saved)) << "the property list's extension is added";

    // Moves the gain away from the saved 0.25. Without this the last check would pass even if
    // loading did nothing.
    gain()->setValue(0.75f);
    person.choice = {NSURL::fileURLWithPath(saved.string())};
    send("loadState:");
    EXPECT_TRUE(person.alerts.empty());
    EXPECT_FLOAT_EQ(gain()->value(), 0.25f);
}

TEST_F(WrapperHostExtras, AStateThatCannotBeLoadedOrSavedShowsAnAlertAndChangesNothing) {
    launch();
    const auto unit = controller->audioEngine()->currentAudioUnit();
    const auto damaged = folder / "damaged.plist";
    // Cut off in the middle of the dictionary, so it does not parse. The temporary stream closes
    // at the end of the statement, which puts the text on disk before anything reads it.
    std::ofstream(damaged) << "<?xml version=\"1.0\"?><plist><dict><key>type</key>";
    const auto foreign = folder / "foreign.plist";
    // The other kind of failure: a well-formed property list that names a different component
    // (type 1, subtype 2, manufacturer 3), so it parses but does not belong to this unit.
    ASSERT_TRUE(NSPropertyListSerialization::writePropertyList(
        NSDictionary::dictionaryWithEntries({{"type", 1}, {"subtype", 2}, {"manufacturer", 3}}), foreign.string(),
        NSPropertyListFormat::xml));

    for (const auto& file : {damaged, foreign}) {
        SCOPED_TRACE(file.filename().string());
        gain()->setValue(0.5f);
        const auto before = unit->fullState();
        // The recorded alerts outlast a round; without clearing them the second file would count
        // two.
        person.alerts.clear();
        person.choice = {NSURL::fileURLWithPath(file.string())};
        send("loadState:");
        ASSERT_EQ(person.alerts.size(), 1u);
        EXPECT_EQ(person.alerts[0][0], "The state could not be loaded.");
        // Loads the same file directly to learn the error's text; a value in the result means
        // failure. It works on the same unit, so the checks after it cover both attempts.
        const auto expected = Orvanne::Mox::loadFullState(*unit, file.string());
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(person.alerts[0][1], expected->localizedDescription()) << "the error's own words";
        EXPECT_NE(person.alerts[0][1].find(file.filename().string()), std::string::npos) << "it names the file";
        // Lets pending events run first, so that a change arriving late would still be caught by
        // the two checks below.
        QTest::qWait(20);
        EXPECT_EQ(gain()->value(), 0.5f);
        EXPECT_TRUE(unit->fullState()->isEqualToDictionary(*before));
    }

    person.alerts.clear();
    // The parent folder does not exist, so the file cannot be created whatever the state holds.
    person.saveChoice = NSURL::fileURLWithPath((folder / "no-such-folder" / "state.plist").string());
    send("saveState:");
    ASSERT_EQ(person.alerts.size(), 1u);
    EXPECT_EQ(person.alerts[0][0], "The state could not be saved.");
    EXPECT_FALSE(person.alerts[0][1].empty());
}

TEST_F(WrapperHostExtras, ADroppedWavIsLoadedAndPlayedAndATextFileIsRefused) {
    launch();
    const auto text = folder / "notes.txt";
    std::ofstream(text) << "not audio";
    // Refused as early as the enter, so nothing is loaded and no alert appears: an unsuitable type
    // is not treated as a loading error.
    EXPECT_EQ(dragAndDrop({text}), std::make_pair(false, false));
    EXPECT_EQ(controller->audioEngine()->audioFile(), nullptr);
    EXPECT_TRUE(person.alerts.empty());

    const auto wav = sine()->path();
    EXPECT_EQ(dragAndDrop({text, wav}), std::make_pair(true, true)) << "the wav among them is taken";
    ASSERT_NE(controller->audioEngine()->audioFile(), nullptr);
    // Dropping starts playback by itself; no click on Play comes before this.
    EXPECT_TRUE(controller->audioEngine()->isPlaying());
    EXPECT_EQ(buttonTitle(), "Stop");

    const auto corrupt = folder / "corrupt.wav";
    std::ofstream(corrupt, std::ios::binary) << "RIFF garbage";
    // The name ends in .wav but the content is no audio, so the failure shows when the file is
    // opened. Just the drop's answer is checked here.
    EXPECT_EQ(dragAndDrop({corrupt}).second, false);
    ASSERT_EQ(person.alerts.size(), 1u);
    EXPECT_EQ(person.alerts[0], loadErrorAlert) << "as Load file... shows it";
    EXPECT_TRUE(controller->audioEngine()->isPlaying()) << "what played plays on";
}

TEST_F(WrapperHostExtras, PanelsOpenWhereTheLastOneChoseAlsoInTheNextRun) {
    launch();
    std::filesystem::create_directories(folder / "music");
    std::filesystem::create_directories(folder / "states");
    // The file must really exist, as it is loaded; the folder to be remembered is the one it lies
    // in.
    person.choice = {NSURL::fileURLWithPath(enginetest::writeAudioFile(folder / "music" / "a.wav", 48000, 2, 480).string())};
    send("handleMenuSelection:");
    person.saveChoice = NSURL::fileURLWithPath((folder / "states" / "s.plist").string());
    send("saveState:");
    // An empty choice stands for a cancelled panel.
    person.choice = {};
    send("loadState:");
    // One entry for each panel in the order shown: open, save, load. The save panel starting in
    // music shows that all three share one remembered folder.
    ASSERT_EQ(person.panelFolders.size(), 3u);
    EXPECT_EQ(person.panelFolders[0], "") << "nothing remembered yet";
    EXPECT_EQ(person.panelFolders[1], (folder / "music").string());
    EXPECT_EQ(person.panelFolders[2], (folder / "states").string()) << "a cancelled panel changes nothing";

    // The next run reads the settings file anew, from the configuration folder.
    EXPECT_TRUE(std::filesystem::exists(folder / "config" / "WrapperHost" / "defaults.plist"));
    // The controller stays the same and just the defaults are dropped, so the folder seen next
    // must have come from the file.
    NSUserDefaults::resetStandardUserDefaults();
    send("handleMenuSelection:");
    EXPECT_EQ(person.panelFolders.back(), (folder / "states").string());
}

// An effect of the tests' own whose preset list the test sets.
struct PresetListUnit : enginetest::GainUnit {
    // Static because the unit is created through its registration, where the test has no instance
    // to hand a list to. It starts null and outlives the test.
    static inline std::shared_ptr<const AUAudioUnitPresetArray> list;
    std::shared_ptr<const AUAudioUnitPresetArray> factoryPresets() override { return list; }
};

// Keeps a missing name (nullopt) apart from an empty one, since the menu has to cope with both.
std::shared_ptr<AUAudioUnitPreset> preset(std::int64_t number, std::optional<std::string> name) {
    auto made = AUAudioUnitPreset::preset();
    made->setNumber(number);
    made->setName(std::move(name));
    return made;
}

TEST_F(WrapperHostExtras, OddPresetListsGiveAMenuThatMakesSense) {
    auto description = enginetest::GainUnit::description;
    // A subtype of its own keeps this registration apart from GainUnit's, whose description is
    // copied for the rest.
    description.componentSubType = UTGetOSTypeFromString("pRst");
    AUAudioUnit::registerSubclass<PresetListUnit>(description, "Tqmo: Preset lists", 1);
    ViewController::Configuration ownUnit;
    ownUnit.description = description;
    // Keeps the host from registering its own wrapper, so the unit that launch() brings up is the
    // one registered above.
    ownUnit.registersLocalAudioUnit = false;
    launch(WRAPPERHOST_BUNDLE, ownUnit);

    AUAudioUnitPresetArray many;
    // Makes P0 to P99999, far more than a menu should hold; the last case expects the menu to stop
    // at maximumPresetItems.
    for (int i = 0; i < 100000; ++i) many.push_back(preset(i, "P" + std::to_string(i)));
    struct Case {
        const char* what;
        std::shared_ptr<const AUAudioUnitPresetArray> list;
        std::vector<std::string> titles; // the first few
        long items;
    };
    // Null entries and negative numbers (the host's own presets) get no item. A preset without a
    // usable name is titled by its number, not its position: number 3 at index 2 becomes "Preset
    // 3", the second item.
    const std::vector<Case> cases{
        {"no list", nullptr, {"No Factory Presets"}, 1},
        {"an empty list", std::make_shared<AUAudioUnitPresetArray>(), {"No Factory Presets"}, 1},
        {"null and host presets only", std::make_shared<AUAudioUnitPresetArray>(AUAudioUnitPresetArray{nullptr, preset(-1, "Host")}),
         {"No Factory Presets"}, 1},
        {"nameless and empty names", std::make_shared<AUAudioUnitPresetArray>(AUAudioUnitPresetArray{preset(0, std::nullopt), nullptr, preset(3, "")}),
         {"Preset 0", "Preset 3"}, 2},
        {"an absurd count", std::make_shared<AUAudioUnitPresetArray>(many), {"P0", "P1"},
         static_cast<long>(ViewController::maximumPresetItems)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        PresetListUnit::list = row.list;
        // Setting the static list tells nobody, so the menu has to be rebuilt by hand for each
        // row.
        controller->rebuildPresetsMenu();
        const auto menu = presetsMenu();
        // Fatal, because the loop below indexes the menu and relies on this many items being
        // there.
        ASSERT_EQ(menu->numberOfItems(), row.items);
        for (std::size_t i = 0; i < row.titles.size(); ++i) EXPECT_EQ(menu->itemAtIndex(static_cast<long>(i))->title(), row.titles[i]);
        // Choosing the placeholder does nothing.
        send(menu->itemAtIndex(0)->action(), menu->itemAtIndex(0));
    }
    // The list would otherwise stay set for a later test in the same process.
    PresetListUnit::list.reset();
}

} // namespace
