// WrapperHost's window under Qt's offscreen platform, with the product bundle as the main bundle
// (its plug-in is the example effect) and the null audio device: the menu entry, the open panel's
// filter, the alert, the play button, the window following the editor, closing.
#include "wrapperhostfixture.h"

#include "testsupport/testdisplay.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <string>
#include <vector>

using namespace platform;
using namespace wrapperhosttest;
using Orvanne::Mox::AppDelegate;
using Orvanne::Mox::ViewController;

namespace {

TEST_F(WrapperHostFixture, LoadFileIsFirstInTheFileMenuAndCtrlShiftOOpensTheConfiguredPanel) {
    launch();
    const auto file = application->mainMenu()->itemWithTag(123)->submenu();
    const auto entry = file->itemAtIndex(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->title(), "Load file...");
    EXPECT_EQ(entry->action(), "handleMenuSelection:");
    // A capital letter as key equivalent implies Shift, which is how this stands for Ctrl+Shift+O.
    EXPECT_EQ(entry->keyEquivalent(), "O");
    EXPECT_EQ(entry->target(), nullptr) << "it travels the responder chain";
    EXPECT_EQ(file->itemAtIndex(1)->title(), "Save State...");
    EXPECT_EQ(file->itemAtIndex(2)->title(), "Load State...");
    // Fixes the whole menu: the three entries checked above and one more after them.
    EXPECT_EQ(file->numberOfItems(), 4) << "the storyboard's Close Window follows";

    // An empty choice stands for cancelling; the panel still opens and records how it was set up.
    chooseInMenu({});
    EXPECT_EQ(person.panels, 1);
    EXPECT_EQ(person.panelTitle, "Choose an audio file");
    // The order counts too, as whole vectors are compared.
    EXPECT_EQ(person.panelTypes, (std::vector<std::string>{"aac", "aif", "aiff", "caf", "m4a", "mp3", "wav"}));
    const bool expectedFlags[5] = {true, true, false, false, true};
    // Compared one by one so that a failure tells which flag differs.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(person.panelFlags[i], expectedFlags[i]) << "flag " << i;
    EXPECT_TRUE(person.alerts.empty()) << "cancelled: nothing happens";
}

TEST_F(WrapperHostFixture, ATextFileIsRefusedAndACorruptWavShowsTheAlertAndLeavesPlaybackOff) {
    launch();
    const auto text = folder / "notes.txt";
    std::ofstream(text) << "not audio";
    chooseInMenu({NSURL::fileURLWithPath(text.string())});
    EXPECT_TRUE(person.alerts.empty()) << "the panel's filter refused it: nothing was loaded";
    // No alert alone could also mean a silent load; the missing audio file shows that nothing was
    // taken.
    EXPECT_EQ(controller->audioEngine()->audioFile(), nullptr);

    const auto corrupt = folder / "corrupt.wav";
    std::ofstream(corrupt, std::ios::binary) << "RIFF\x24\x00\x00\x00WAVEfmt garbage that is no audio at all";
    chooseInMenu({NSURL::fileURLWithPath(corrupt.string())});
    // Unlike the text file this one passes the filter by its extension, so it fails at loading,
    // which does call for an alert.
    ASSERT_EQ(person.alerts.size(), 1u);
    EXPECT_EQ(person.alerts[0], loadErrorAlert);
    EXPECT_FALSE(controller->audioEngine()->isPlaying());
    EXPECT_EQ(buttonTitle(), "Play");

    // While playing, a corrupt file changes nothing: what played plays on.
    chooseInMenu({sine()});
    clickPlay();
    ASSERT_EQ(buttonTitle(), "Stop");
    // The new file has to be found bad before the playing one is given up, or playback would stop
    // here.
    chooseInMenu({NSURL::fileURLWithPath(corrupt.string())});
    // Alerts add up over the test, so two means one for each attempt with the corrupt file.
    EXPECT_EQ(person.alerts.size(), 2u);
    EXPECT_TRUE(controller->audioEngine()->isPlaying());
    EXPECT_EQ(buttonTitle(), "Stop");
}

TEST_F(WrapperHostFixture, TwoClicksGiveStopThenPlay) {
    launch();
    EXPECT_EQ(buttonTitle(), "Play");
    chooseInMenu({sine()});
    // Stops here if the file did not load, since the clicks below would then have nothing to play.
    ASSERT_TRUE(person.alerts.empty());
    clickPlay();
    EXPECT_EQ(buttonTitle(), "Stop");
    EXPECT_TRUE(controller->audioEngine()->isPlaying());
    clickPlay();
    EXPECT_EQ(buttonTitle(), "Play");
    EXPECT_FALSE(controller->audioEngine()->isPlaying());
}

TEST_F(WrapperHostFixture, AStartThatFailsShowsPlay) {
    launch();
    chooseInMenu({sine()});
    // An output that cannot start: a file in a folder that does not exist.
    AudioOutputChoice unwritable;
    unwritable.kind = AudioOutputChoice::Kind::file;
    unwritable.path = (folder / "no-such-folder" / "out.wav").string();
    // Set after the file is loaded and before the click, so loading succeeds and the start alone
    // fails.
    controller->audioEngine()->audioEngine()->setOutputChoice(unwritable);
    clickPlay();
    EXPECT_FALSE(controller->audioEngine()->isPlaying());
    // The title must follow whether playback really began, not merely that the button was clicked.
    EXPECT_EQ(buttonTitle(), "Play");
}

TEST_F(WrapperHostFixture, TheWrapperIsRegisteredAsLocalAUv3AndItsEditorControllerHasTheUnit) {
    launch();
    const auto unit = controller->audioEngine()->currentAudioUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->audioUnitName(), "Local AUv3");
    EXPECT_EQ(unit->componentDescription().componentSubType, UTGetOSTypeFromString("zirk"));
    // The editor's controller must hold the very unit the engine plays, or the editor would change
    // parameters nobody hears.
    EXPECT_EQ(controller->auV3ViewController()->audioUnit(), unit);
    ASSERT_NE(controller->extensionBundle(), nullptr);
    EXPECT_EQ(NSURL::fileURLWithPath(controller->extensionBundle()->bundlePath())->lastPathComponent(), "mox3plugin.appex");
    // The editor's view sits in the container view, pinned with the standard spacing.
    const auto container = controller->containerView();
    const auto view = controller->auV3ViewController()->view();
    // The view is a direct child of the container, with no view in between.
    EXPECT_EQ(view->superview(), container);
    // Four constraints, one for each edge.
    EXPECT_EQ(container->constraints().size(), 4u);
}

TEST_F(WrapperHostFixture, TheWindowFollowsTheEditorsSizeAndTheEditorTheWindow) {
    // A window for the editor to attach to: without one the generic view shows in its place.
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
    launch();
    ASSERT_EQ(controller->auV3ViewController()->editorState(), Orvanne::Mox::EditorState::attached);
    const auto editor = controller->auV3ViewController();
    // As the editor's resize request does: the controller's frame, and so its preferred size.
    editor->setFrame(NSMakeRect(0, 0, 300, 200));
    // The resize travels through the event loop, so it needs a moment before the sizes can be
    // read.
    QTest::qWait(50);
    // The container adds 8 on each side: 300 + 16 = 316 and 200 + 16 = 216. The editor's view
    // therefore starts at 8, 8 although its frame was set at the origin.
    EXPECT_EQ(window->contentSize(), NSMakeSize(316, 216));
    EXPECT_EQ(editor->view()->frame(), NSMakeRect(8, 8, 300, 200));

    // A second size shows that the window keeps following, not just the first time: 420 + 16 = 436
    // and 260 + 16 = 276.
    editor->setFrame(NSMakeRect(0, 0, 420, 260));
    QTest::qWait(50);
    EXPECT_EQ(window->contentSize(), NSMakeSize(436, 276));
    EXPECT_EQ(editor->view()->frame(), NSMakeRect(8, 8, 420, 260));

    // The person makes the window larger: the editor's view follows.
    window->qtWindow()->resize(window->qtWindow()->size() + QSize(40, 30));
    QTest::qWait(50);
    // The added 40 and 30 go wholly to the editor, 420 + 40 = 460 and 260 + 30 = 290, while the
    // margin of 8 stays.
    EXPECT_EQ(editor->view()->frame(), NSMakeRect(8, 8, 460, 290));
}

TEST_F(WrapperHostFixture, AFileChosenBeforeTheAudioUnitExistsGivesTheAlert) {
    ViewController::Configuration nothingRegistered;
    // No unit is registered under this subtype, and the line below keeps the host from registering
    // its own, so the engine ends up without one.
    nothingRegistered.description.componentSubType = UTGetOSTypeFromString("none");
    nothingRegistered.registersLocalAudioUnit = false;
    launch(WRAPPERHOST_BUNDLE, nothingRegistered);
    ASSERT_EQ(controller->audioEngine()->currentAudioUnit(), nullptr);
    chooseInMenu({sine()});
    ASSERT_EQ(person.alerts.size(), 1u);
    // The file itself is good; without an audio unit the person sees the same alert as for a file
    // that cannot be read.
    EXPECT_EQ(person.alerts[0], loadErrorAlert);
    clickPlay();
    clickPlay();
    EXPECT_EQ(buttonTitle(), "Play");
}

TEST_F(WrapperHostFixture, AMissingExtensionBundleIsOneLogLineAndFilesStillPlay) {
    std::vector<std::string> lines;
    // The handler refers to the local lines, so the previous one must be back before this test
    // ends.
    const auto previous = setLogHandler([&](const std::string& line) { lines.push_back(line); });
    launch(BUNDLE_WITHOUT_EXTENSION);
    // Put back right after the launch, so just the lines logged while starting up are counted.
    setLogHandler(previous);
    int aboutTheExtension = 0;
    // Each comparison adds 0 or 1, so this counts lines that name the bundle, not how often the
    // name occurs.
    for (const auto& line : lines) aboutTheExtension += line.find("mox3plugin.appex") != std::string::npos;
    EXPECT_EQ(aboutTheExtension, 1);
    EXPECT_EQ(controller->extensionBundle(), nullptr);

    chooseInMenu({sine()});
    EXPECT_TRUE(person.alerts.empty());
    clickPlay();
    // The extension is not needed for playing: without it a file still loads and starts.
    EXPECT_EQ(buttonTitle(), "Stop");
}

TEST_F(WrapperHostFixture, AFileOnTheCommandLineIsLoadedAndPlayed) {
    launch();
    // Calls the delegate directly, as a start with a file argument would. True means loaded, and
    // playback begins without a click.
    EXPECT_TRUE(application->delegate()->applicationOpenFile(*application, sine()->path()));
    EXPECT_TRUE(controller->audioEngine()->isPlaying());
    EXPECT_EQ(buttonTitle(), "Stop");
    // A missing file gives false and one alert, and leaves the file that is playing in place.
    EXPECT_FALSE(application->delegate()->applicationOpenFile(*application, (folder / "missing.wav").string()));
    EXPECT_EQ(person.alerts.size(), 1u);
    EXPECT_TRUE(controller->audioEngine()->isPlaying()) << "what played plays on";
}

TEST_F(WrapperHostFixture, ClosingTheWindowShutsTheEngineDownTakesTheEditorDownAndQuits) {
    launch();
    chooseInMenu({sine()});
    clickPlay();
    // The engine and the editor are held here because the controller lets go of its editor on
    // closing; without these pointers there would be nothing left to inspect.
    const auto engine = controller->audioEngine();
    const auto editor = controller->auV3ViewController();
    ASSERT_TRUE(engine->isPlaying());
    // Queued before run(), which blocks until the application quits, so the key press arrives once
    // the loop is turning.
    QTimer::singleShot(0, [this] { QTest::keyClick(window->qtWindow(), Qt::Key_W, Qt::ControlModifier); });
    // Returning at all shows that closing the window ended the event loop; 0 is the exit code of a
    // normal quit.
    EXPECT_EQ(application->run(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(engine->isPlaying());
    // The outer engine object survives through the pointer above, but it has released the engine
    // inside it.
    EXPECT_EQ(engine->audioEngine(), nullptr) << "shut down";
    EXPECT_EQ(controller->auV3ViewController(), nullptr);
    EXPECT_EQ(editor->plugView(), nullptr) << "the editor is down";
}

} // namespace
