// WrapperHost's say over the audio output: the Audio menu (device, sample rate, block size, each
// choice checked) restarts playback with the choice, a choice the output refuses is an alert with
// playback off, and the meter reads the output's level while it plays.
#include "wrapperhostfixture.h"

#include <QWidget>

#include <algorithm>

using namespace wrapperhosttest;

namespace {

struct WrapperHostOutput : WrapperHostFixture {
    // Searches the Audio menu as the controller's output controls hold it, not by way of the main
    // menu. Null when no entry has the title.
    std::shared_ptr<NSMenu> submenu(const std::string& title) {
        const auto audio = controller->outputControls()->menuItem()->submenu();
        for (const auto& item : audio->itemArray())
            if (item->title() == title) return item->submenu();
        return nullptr;
    }
    // Null when either the submenu or the entry is missing, so a test can assert on the result or
    // leave that to choose().
    std::shared_ptr<NSMenuItem> item(const std::string& menu, const std::string& title) {
        const auto sub = submenu(menu);
        if (!sub) return nullptr;
        for (const auto& entry : sub->itemArray())
            if (entry->title() == title) return entry;
        return nullptr;
    }
    // Returns every checked title, so comparing with a list of one proves that nothing else is
    // checked. The submenu must exist, as it is dereferenced unchecked.
    std::vector<std::string> checked(const std::string& menu) {
        std::vector<std::string> titles;
        for (const auto& entry : submenu(menu)->itemArray())
            if (entry->state() == NSControlStateValueOn) titles.push_back(entry->title());
        return titles;
    }
    void choose(const std::shared_ptr<NSMenuItem>& entry) {
        // A fatal assertion here leaves just this helper: the test is marked failed, but it goes
        // on after the call.
        ASSERT_NE(entry, nullptr);
        application->sendAction(entry->action(), entry->target(), entry);
    }
};

TEST_F(WrapperHostOutput, TheAudioMenuRestartsPlaybackWithTheChoiceAndChecksIt) {
    launch();
    const auto mainMenu = NSApplication::shared()->mainMenu();
    const long audioAt = mainMenu->indexOfItem(controller->outputControls()->menuItem());
    // A negative index would mean the Audio menu is not in the bar, and the lookup of its
    // neighbour below would make no sense.
    ASSERT_GE(audioAt, 0);
    EXPECT_EQ(mainMenu->itemAtIndex(audioAt + 1)->tag(), Orvanne::Mox::presetsMenuTag) << "Audio comes before Presets";
    // Without sound hardware the devices are the system's default and the null device.
    ASSERT_NE(item("Output Device", "System Default"), nullptr);
    ASSERT_NE(item("Output Device", "No Sound (null device)"), nullptr);
    EXPECT_EQ(checked("Output Device"), std::vector<std::string>{"No Sound (null device)"}) << "MOX3_AUDIO_OUTPUT=null";
    EXPECT_EQ(checked("Block Size"), std::vector<std::string>{"512 frames"});

    ASSERT_TRUE(controller->openAudioFile(sine()));
    ASSERT_TRUE(controller->audioEngine()->isPlaying());
    choose(item("Block Size", "256 frames"));
    // The second choice must keep the first: the description below has to show both 44100 Hz and
    // 256-frame blocks.
    choose(item("Sample Rate", "44100 Hz"));
    EXPECT_TRUE(controller->audioEngine()->isPlaying());
    EXPECT_EQ(buttonTitle(), "Stop");
    const std::string description = controller->audioEngine()->audioEngine()->outputDescription();
    EXPECT_NE(description.find("44100 Hz"), std::string::npos) << description;
    EXPECT_NE(description.find("256-frame blocks"), std::string::npos) << description;
    EXPECT_EQ(checked("Block Size"), std::vector<std::string>{"256 frames"});
    EXPECT_EQ(checked("Sample Rate"), std::vector<std::string>{"44100 Hz"});
    EXPECT_TRUE(person.alerts.empty());
}

TEST_F(WrapperHostOutput, AnOutputThatCannotStartIsAnAlertAndPlaybackStopsAtPlay) {
    launch();
    ASSERT_TRUE(controller->openAudioFile(sine()));
    ASSERT_TRUE(controller->audioEngine()->isPlaying());
    // A device chosen by name that is not (or no longer) there.
    auto choice = controller->audioEngine()->audioEngine()->outputChoice();
    // Edits a copy of the current choice, so the sample rate and block size stay as they were and
    // just the device is wrong.
    choice.kind = AudioOutputChoice::Kind::device;
    choice.deviceName = "Unplugged Headphones";
    controller->audioEngine()->audioEngine()->setOutputChoice(choice);
    // Choosing a block size restarts the output, and that restart is what meets the missing
    // device.
    choose(item("Block Size", "1024 frames"));
    EXPECT_FALSE(controller->audioEngine()->isPlaying());
    EXPECT_EQ(buttonTitle(), "Play");
    // Fatal, since the lines below index the first alert.
    ASSERT_EQ(person.alerts.size(), 1u);
    EXPECT_EQ(person.alerts[0][0], "The audio output could not start");
    EXPECT_NE(person.alerts[0][1].find("Unplugged Headphones"), std::string::npos) << person.alerts[0][1];
}

TEST_F(WrapperHostOutput, TheMeterReadsTheOutputWhilePlayingAndSilenceWhenStopped) {
    launch();
    const auto& meter = controller->outputControls()->levelIndicator();
    ASSERT_NE(meter->qtWidget(), nullptr);
    EXPECT_TRUE(meter->qtWidget()->isVisible()) << "in the window's bottom row";
    ASSERT_TRUE(controller->openAudioFile(sine()));
    // The sine's peak through the effect at 0 dB, as the timer reads it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter->doubleValue() > -20; }, 10000)) << meter->text();
    // Together with the wait above this brackets the reading between -20 and 0.5; the upper limit
    // leaves a little room above full scale.
    EXPECT_LT(meter->doubleValue(), 0.5);
    application->sendAction("togglePlay:", nullptr, nullptr);
    // Called by hand so the silent reading is there at once, without waiting for the timer's next
    // turn.
    controller->outputControls()->updateMeter();
    // Silence has no finite level in decibels, so the text is compared instead of a number.
    EXPECT_EQ(meter->text(), "-inf dB");
}

} // namespace
