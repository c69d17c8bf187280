/*
 * Offers the engine's output device, sample rate and block size as an Audio menu, and shows the
 * output level on a meter. Each choice item carries as its tag an index into the matching table; a
 * chosen item comes back through tryToPerform, which changes that one setting in a copy of the
 * engine's current choice and passes it to apply. That hands the choice over, restarts playback if
 * it was on and rebuilds the menu, so the checks follow the engine. A repeating timer feeds the
 * meter separately. The engine is held weakly, so every use locks it first and copes with its
 * absence.
 */
#include "app/outputcontrols.h"

#include "platform/audiooutputdeviceinfo.h"
#include "platform/nsalert.h"
#include "platform/nsrunloop.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Orvanne::Mox {
namespace {

using platform::NSMenu;
using platform::NSMenuItem;

// Both the meter's lower end and the value shown when there is no engine or no level above it.
constexpr double meterFloorDB = -60;
constexpr double meterInterval = 1.0 / 30;

std::shared_ptr<NSMenuItem> choiceItem(const std::string& title, const char* action, long tag,
                                       const std::shared_ptr<platform::NSResponder>& target) {
    auto item = NSMenuItem::initWithTitle(title, action, "");
    item->setTag(tag);
    item->setTarget(target);
    return item;
}

// Zero or less stands for the device's own rate; 44100.0 becomes "44100 Hz".
std::string rateTitle(double rate) {
    if (rate <= 0) return "Device Rate";
    return std::to_string(static_cast<long>(std::lround(rate))) + " Hz";
}

} // namespace

// Positions in this table are the menu tags, so the menu, the lookup of a chosen item and the
// check marks all depend on the same order.
const std::vector<double>& OutputControls::sampleRates() {
    static const std::vector<double> rates{0, 44100, 48000, 88200, 96000};
    return rates;
}

const std::vector<platform::AUAudioFrameCount>& OutputControls::blockSizes() {
    static const std::vector<platform::AUAudioFrameCount> sizes{64, 128, 256, 512, 1024, 2048};
    return sizes;
}

// The menu is filled here and not in the constructor because rebuildMenu calls shared_from_this,
// which needs a shared_ptr that already owns the object.
std::shared_ptr<OutputControls> OutputControls::create(const std::shared_ptr<AUv3AudioEngine>& engine,
                                                       PlaybackChanged playbackChanged) {
    auto controls = std::shared_ptr<OutputControls>(new OutputControls());
    controls->engine = engine;
    controls->playbackChanged = std::move(playbackChanged);
    controls->audioItem = NSMenuItem::initWithTitle("Audio", "", "");
    controls->audioItem->setSubmenu(NSMenu::initWithTitle("Audio"));
    controls->devicesMenu = NSMenu::initWithTitle("Output Device");
    controls->ratesMenu = NSMenu::initWithTitle("Sample Rate");
    controls->blocksMenu = NSMenu::initWithTitle("Block Size");
    controls->rebuildMenu();

    controls->meter = platform::NSLevelIndicator::levelIndicatorWithRange(meterFloorDB, 0, "dB");
    controls->meter->setWarningValue(-12);
    controls->meter->setCriticalValue(-3);
    // The object owns the timer, so a strong reference in the timer's block would form a cycle and
    // the destructor, which stops the timer, would not run.
    const std::weak_ptr<OutputControls> weak = controls;
    controls->meterTimer = platform::NSTimer::timerWithTimeInterval(meterInterval, true, [weak](platform::NSTimer&) {
        if (const auto self = weak.lock()) self->updateMeter();
    });
    platform::NSRunLoop::mainRunLoop().addTimer(controls->meterTimer, platform::NSRunLoopCommonModes);
    return controls;
}

OutputControls::~OutputControls() { invalidate(); }

// Can be called repeatedly: after the first call the pointer is null and nothing more happens. The
// run loop has the timer too, so it is invalidated and not merely dropped.
void OutputControls::invalidate() {
    if (meterTimer) meterTimer->invalidate();
    meterTimer.reset();
}

void OutputControls::rebuildMenu() {
    const auto self = shared_from_this();
    const auto audioMenu = audioItem->submenu();
    // Removing an item moves the rest up, so index 0 is taken until the menu is empty. The menu
    // objects themselves are kept and refilled.
    for (const auto& menu : {audioMenu, devicesMenu, ratesMenu, blocksMenu})
        while (menu->numberOfItems() > 0) menu->removeItem(menu->itemAtIndex(0));

    // The system's default first (what plays when nothing is chosen), then each device present.
    deviceChoices.clear();
    // Entry 0 is a default choice that pairs with tag 0, "System Default"; listed devices
    // therefore begin at 1.
    deviceChoices.emplace_back();
    devicesMenu->addItem(choiceItem("System Default", "chooseOutputDevice:", 0, self));
    for (const auto& device : platform::availableAudioOutputDevices()) {
        const std::string title = device.choice.kind == platform::AudioOutputChoice::Kind::null
                                      ? "No Sound (null device)"
                                      : device.name + (device.isSystemDefault ? " (default)" : "");
        // The tag is read before the push below, so it equals the index the choice is about to
        // get: 1 for the first device.
        devicesMenu->addItem(choiceItem(title, "chooseOutputDevice:", static_cast<long>(deviceChoices.size()), self));
        deviceChoices.push_back(device.choice);
    }
    for (std::size_t i = 0; i < sampleRates().size(); ++i)
        ratesMenu->addItem(choiceItem(rateTitle(sampleRates()[i]), "chooseSampleRate:", static_cast<long>(i), self));
    for (std::size_t i = 0; i < blockSizes().size(); ++i)
        blocksMenu->addItem(choiceItem(std::to_string(blockSizes()[i]) + " frames", "chooseBlockSize:",
                                       static_cast<long>(i), self));
    for (const auto& [title, menu] : {std::pair{"Output Device", devicesMenu}, std::pair{"Sample Rate", ratesMenu},
                                      std::pair{"Block Size", blocksMenu}}) {
        auto item = NSMenuItem::initWithTitle(title, "", "");
        item->setSubmenu(menu);
        audioMenu->addItem(item);
    }

    // The checks show the engine's choice.
    const auto owner = engine.lock();
    // Without an engine the items are still listed, but none is checked.
    if (!owner || !owner->audioEngine()) return;
    const platform::AudioOutputChoice& current = owner->audioEngine()->outputChoice();
    long deviceTag = 0;
    for (std::size_t i = 1; i < deviceChoices.size(); ++i)
        if (deviceChoices[i].text() == current.text()) deviceTag = static_cast<long>(i);
    check(devicesMenu, current.kind == platform::AudioOutputChoice::Kind::systemDefault ? 0 : deviceTag);
    const auto rate = std::find(sampleRates().begin(), sampleRates().end(), current.sampleRate);
    // Tags start at 0, so -1 matches no item and leaves the menu unchecked when the current rate
    // is not in the table. A rate of 48000 is found at index 2 and checks the item with tag 2.
    check(ratesMenu, rate == sampleRates().end() ? -1 : static_cast<long>(rate - sampleRates().begin()));
    const auto block = std::find(blockSizes().begin(), blockSizes().end(), current.framesPerBlock);
    check(blocksMenu, block == blockSizes().end() ? -1 : static_cast<long>(block - blockSizes().begin()));
}

// Sets every item, on or off, so the mark of an earlier choice is cleared in the same pass.
void OutputControls::check(const std::shared_ptr<platform::NSMenu>& menu, long tag) {
    for (const auto& item : menu->itemArray())
        item->setState(item->tag() == tag ? platform::NSControlStateValueOn : platform::NSControlStateValueOff);
}

// Returns false only for actions other than these three. A recognised action counts as handled
// even when a missing engine, a sender that is no menu item or a tag beyond the table means
// nothing changes.
bool OutputControls::tryToPerform(const platform::SEL& action, const std::shared_ptr<platform::NSObject>& sender) {
    const auto item = std::dynamic_pointer_cast<NSMenuItem>(sender);
    const auto owner = engine.lock();
    if (action != "chooseOutputDevice:" && action != "chooseSampleRate:" && action != "chooseBlockSize:") return false;
    if (!item || !owner || !owner->audioEngine()) return true;
    platform::AudioOutputChoice choice = owner->audioEngine()->outputChoice();
    // A negative tag becomes 0 before the cast, which would otherwise turn it into a huge unsigned
    // index.
    const auto tag = static_cast<std::size_t>(std::max(0L, item->tag()));
    if (action == "chooseOutputDevice:") {
        if (tag >= deviceChoices.size()) return true;
        // Only the kind and the name are copied, so choosing a device keeps the current sample
        // rate and block size.
        choice.kind = deviceChoices[tag].kind;
        choice.deviceName = deviceChoices[tag].deviceName;
    } else if (action == "chooseSampleRate:") {
        if (tag >= sampleRates().size()) return true;
        choice.sampleRate = sampleRates()[tag];
    } else {
        if (tag >= blockSizes().size()) return true;
        choice.framesPerBlock = blockSizes()[tag];
    }
    apply(choice);
    return true;
}

void OutputControls::apply(const platform::AudioOutputChoice& choice) {
    const auto owner = engine.lock();
    if (!owner || !owner->audioEngine()) return;
    owner->audioEngine()->setOutputChoice(choice);
    if (owner->isPlaying()) {
        // startStop toggles: the first call stops playback, the second starts it with the new
        // choice and returns whether it plays.
        owner->startStop();
        const bool playing = owner->startStop();
        if (!playing) {
            platform::NSAlert alert;
            alert.setMessageText("The audio output could not start");
            alert.setInformativeText(owner->lastStartError() ? owner->lastStartError()->localizedDescription()
                                                             : std::string("The audio engine did not start."));
            alert.addButtonWithTitle("Ok");
            alert.runModal();
        }
        // Runs after a failed restart too, with false, so the listener learns that playback has
        // ended.
        if (playbackChanged) playbackChanged(playing);
    }
    // Clears deviceChoices, which is harmless to choice: tryToPerform passes its own copy, not a
    // reference into that list.
    rebuildMenu();
}

void OutputControls::updateMeter() {
    const auto owner = engine.lock();
    double loudest = meterFloorDB;
    if (owner && owner->audioEngine())
        for (const auto& level : owner->audioEngine()->outputLevels()) loudest = std::max(loudest, level.peakDBFS());
    meter->setDoubleValue(loudest);
}

} // namespace Orvanne::Mox
