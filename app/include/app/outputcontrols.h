// OutputControls: the window's say over the audio output. An "Audio" menu lists the output
// devices (the system's default, each device present, the null device), the sample rate and the
// block size, each choice checked; and a level meter shows the output's peak while it plays.
//
// A choice is given to the engine's output and, while playing, taken up by stopping and starting
// playback again; a start that fails says why in an alert and leaves playback off (the caller hears
// of it through playbackChanged). Everything here is [main-thread].
#pragma once

#include "app/auv3audioengine.h"
#include "platform/nslevelindicator.h"
#include "platform/nsmenu.h"
#include "platform/nsresponder.h"
#include "platform/nstimer.h"

#include <functional>
#include <memory>
#include <vector>

namespace Orvanne::Mox {

class OutputControls : public platform::NSResponder, public std::enable_shared_from_this<OutputControls> {
public:
    // Receives whether playback is on after a choice restarted it.
    using PlaybackChanged = std::function<void(bool playing)>;

    // Controls over engine's output (held weakly); the meter starts polling at once.
    static std::shared_ptr<OutputControls> create(const std::shared_ptr<AUv3AudioEngine>& engine,
                                                  PlaybackChanged playbackChanged);
    ~OutputControls() override;

    // The "Audio" menu item (its submenu holds the choices), for the main menu.
    const std::shared_ptr<platform::NSMenuItem>& menuItem() const { return audioItem; }
    // The meter, for the window's bottom row: peak dBFS of the loudest channel, -60 to 0.
    const std::shared_ptr<platform::NSLevelIndicator>& levelIndicator() const { return meter; }
    // Lists the devices again (the menu opens with the list of its making).
    void rebuildMenu();
    // Stops the meter's timer (the window is closing).
    void invalidate();

    // Actions of the menu's items (their tag says which choice): "chooseOutputDevice:",
    // "chooseSampleRate:", "chooseBlockSize:".
    bool tryToPerform(const platform::SEL& action, const std::shared_ptr<platform::NSObject>& sender) override;
    // Reads the output's levels into the meter (the timer does this 30 times a second).
    void updateMeter();

    // The rates and block sizes offered; rate 0 is the device's own.
    static const std::vector<double>& sampleRates();
    static const std::vector<platform::AUAudioFrameCount>& blockSizes();

private:
    OutputControls() = default;
    // Gives choice to the engine's output and restarts playback when it is on.
    void apply(const platform::AudioOutputChoice& choice);
    void check(const std::shared_ptr<platform::NSMenu>& menu, long tag);

    std::weak_ptr<AUv3AudioEngine> engine;
    PlaybackChanged playbackChanged;
    std::shared_ptr<platform::NSMenuItem> audioItem;
    std::shared_ptr<platform::NSMenu> devicesMenu;
    std::shared_ptr<platform::NSMenu> ratesMenu;
    std::shared_ptr<platform::NSMenu> blocksMenu;
    std::vector<platform::AudioOutputChoice> deviceChoices; // by tag
    std::shared_ptr<platform::NSLevelIndicator> meter;
    std::shared_ptr<platform::NSTimer> meterTimer;
};

} // namespace Orvanne::Mox
