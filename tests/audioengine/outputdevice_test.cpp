// Choosing an output device: the list a settings window shows, and an engine started on a device
// chosen by name. PortAudio finds no device on machines without sound hardware, so the choice's
// rules run against a stand-in sound system (the seam OutputDeviceSystem::replaceForTesting); the
// real PortAudio is asked too, and may answer with no device.
#include "enginefixture.h"
#include "logcapture.h"

#include "nulloutputdevice.h"
#include "outputdevicesystem.h"

#include "platform/audiooutputdeviceinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace platform;
using namespace enginetest;

namespace {

// A device of the stand-in system: renders in real time like the null device, under its own name.
class StandInDevice : public NullOutputDevice {
public:
    StandInDevice(AudioOutputChoice::Kind kind, std::string name, double rate, std::uint32_t channels,
                  AUAudioFrameCount frames)
        : NullOutputDevice(rate, channels, frames), deviceKind(kind), name(std::move(name)) {}
    AudioOutputChoice::Kind kind() const override { return deviceKind; }
    std::string description() const override { return "stand-in \"" + name + "\", " + NullOutputDevice::description(); }

private:
    const AudioOutputChoice::Kind deviceKind;
    const std::string name;
};

// Two stereo devices and a mono one; "Studio Monitors" plays only at 44100 Hz.
class StandInSystem : public OutputDeviceSystem {
public:
    std::vector<SystemOutputDevice> devices{{3, "Built-in Output", 48000, 2, true},
                                            {5, "Studio Monitors", 44100, 8, false},
                                            {9, "Mono Speaker", 48000, 1, false}};
    bool unplugged = false; // listed, but gone when opened

    std::vector<SystemOutputDevice> outputDevices(bool, std::string&) override { return devices; }
    bool takesRate(const SystemOutputDevice& device, std::uint32_t, double rate) override {
        return device.name != "Studio Monitors" || rate == 44100;
    }
    std::unique_ptr<AudioOutputDevice> open(const SystemOutputDevice& device, AudioOutputChoice::Kind kind, double rate,
                                            std::uint32_t channels, AUAudioFrameCount frames, std::string& reason) override {
        if (unplugged) {
            reason = "Device unavailable";
            return nullptr;
        }
        return std::make_unique<StandInDevice>(kind, device.name, rate, channels, frames);
    }
};

class OutputDevices : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        OutputDeviceSystem::replaceForTesting(system);
    }
    void TearDown() override { OutputDeviceSystem::replaceForTesting(nullptr); }

    std::shared_ptr<StandInSystem> system = std::make_shared<StandInSystem>();
};

TEST_F(OutputDevices, listsTheSystemsOutputsThenTheNullDevice) {
    const auto list = availableAudioOutputDevices();
    ASSERT_EQ(4u, list.size());
    struct Expected {
        const char* name;
        double rate;
        std::uint32_t channels;
        bool isDefault;
        const char* choice;
    };
    const Expected expected[] = {{"Built-in Output", 48000, 2, true, "device:Built-in Output"},
                                 {"Studio Monitors", 44100, 8, false, "device:Studio Monitors"},
                                 {"Mono Speaker", 48000, 1, false, "device:Mono Speaker"},
                                 {"null device", 48000, AVAudioFormat::kMaxChannelCount, false, "null"}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, list[i].name);
        EXPECT_EQ(expected[i].rate, list[i].defaultSampleRate);
        EXPECT_EQ(expected[i].channels, list[i].maximumOutputChannels);
        EXPECT_EQ(expected[i].isDefault, list[i].isSystemDefault);
        EXPECT_EQ(expected[i].choice, list[i].choice.text());
    }
}

// Each case starts an engine (a stereo gain unit at 48000 Hz into the output) on the stand-in
// system: it runs on the device expected, or fails with the reason expected and nothing running.
TEST_F(OutputDevices, anEngineStartsOnTheDeviceChosenOrSaysWhyNot) {
    struct Case {
        const char* name;
        const char* choice;
        double rate;
        bool unplugged;
        bool starts;
        AudioOutputChoice::Kind kind;
        const char* device; // in the output's description, or in the error
        double playedRate;
        std::uint32_t playedChannels;
        const char* logged;
    };
    using Kind = AudioOutputChoice::Kind;
    const Case cases[] = {
        {"by name, at the chain's rate", "device:Built-in Output", 0, false, true, Kind::device, "\"Built-in Output\"", 48000, 2, ""},
        {"by name, at a rate it takes", "device:Studio Monitors", 44100, false, true, Kind::device, "\"Studio Monitors\"", 44100, 2, ""},
        {"by name, the chain's rate refused: its own", "device:Studio Monitors", 0, false, true, Kind::device, "\"Studio Monitors\"", 44100, 2, ""},
        {"by name, fewer channels than the chain", "device:Mono Speaker", 0, false, true, Kind::device, "\"Mono Speaker\"", 48000, 1, ""},
        {"by name, a stated rate refused", "device:Studio Monitors", 96000, false, false, Kind::device,
         "the output device \"Studio Monitors\" does not play 2 channels at 96000 Hz (its own rate: 44100 Hz)", 0, 0, ""},
        {"by name, not present", "device:USB Headset", 0, false, false, Kind::device,
         "the output device \"USB Headset\" is not present (present: \"Built-in Output\", \"Studio Monitors\", \"Mono Speaker\")", 0, 0, ""},
        {"by name, unplugged since it was listed", "device:Built-in Output", 0, true, false, Kind::device,
         "the output device \"Built-in Output\" cannot be opened: Device unavailable", 0, 0, ""},
        {"the default", "default", 0, false, true, Kind::systemDefault, "\"Built-in Output\"", 48000, 2, ""},
        {"the default, unplugged: the null device", "default", 0, true, true, Kind::null, "null device", 48000, 2,
         "the default output device \"Built-in Output\" cannot be opened: Device unavailable; using the null device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platformtest::LogCapture log;
        system->unplugged = c.unplugged;
        std::string reason;
        AudioOutputChoice choice = *AudioOutputChoice::fromText(c.choice, reason);
        choice.sampleRate = c.rate;
        choice.framesPerBlock = 128;
        auto engine = engineWith(choice);
        auto unit = instantiate(GainUnit::description);
        engine->attachNode(unit);
        ASSERT_TRUE(engine->connect(unit, engine->outputNode(), AVAudioFormat::initStandardFormatWithSampleRate(48000, 2)));
        NSError error;
        ASSERT_EQ(c.starts, engine->startAndReturnError(&error)) << error.description();
        if (!c.starts) {
            EXPECT_FALSE(engine->isRunning());
            EXPECT_EQ(c.device, error.localizedDescription());
            EXPECT_FALSE(unit->AUAudioUnit()->renderResourcesAllocated());
            continue;
        }
        EXPECT_EQ(c.kind, engine->outputKind());
        const std::string description = engine->outputDescription();
        EXPECT_NE(std::string::npos, description.find(c.device)) << description;
        char format[64];
        std::snprintf(format, sizeof(format), "%.0f Hz, %u channels", c.playedRate, c.playedChannels);
        EXPECT_NE(std::string::npos, description.find(format)) << description;
        EXPECT_EQ(c.playedRate, unit->AUAudioUnit()->outputBusses()->objectAtIndexedSubscript(0)->format()->sampleRate());
        EXPECT_TRUE(waitFor([&] { return engine->renderedFrames() > 0; }));
        if (*c.logged) {
            const auto messages = log.messages();
            EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(), std::string("audio output: ") + c.logged));
        }
        engine->stop();
    }
}

// The default device refusing a stated rate plays at its own, and the log says so.
TEST_F(OutputDevices, theDefaultDeviceRefusingAStatedRatePlaysAtItsOwnAndSaysSo) {
    system->devices[1].isDefault = true;
    system->devices[0].isDefault = false;
    platformtest::LogCapture log;
    AudioOutputChoice choice;
    choice.sampleRate = 96000;
    auto engine = engineWith(choice);
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    EXPECT_EQ(AudioOutputChoice::Kind::systemDefault, engine->outputKind());
    EXPECT_NE(std::string::npos, engine->outputDescription().find("44100 Hz")) << engine->outputDescription();
    const auto messages = log.messages();
    EXPECT_NE(messages.end(),
              std::find(messages.begin(), messages.end(),
                        "audio output: the default output device \"Studio Monitors\" does not play 2 channels at 96000 Hz "
                        "(its own rate: 44100 Hz); playing at 44100 Hz"));
    engine->stop();
}

// ---- The real PortAudio ---------------------------------------------------------------------------

// Whatever PortAudio finds (nothing, on machines without sound hardware), the list is well formed
// and ends with the null device, and listing again (PortAudio started afresh) finds the same; a
// name it does not know fails a start with that name.
TEST_F(EngineFixture, portAudiosListEndsWithTheNullDeviceAndAnUnknownNameFailsAStart) {
    const auto list = availableAudioOutputDevices();
    ASSERT_FALSE(list.empty());
    const auto again = availableAudioOutputDevices();
    ASSERT_EQ(list.size(), again.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].name, again[i].name);
    EXPECT_EQ("null", list.back().choice.text());
    EXPECT_LE(std::count_if(list.begin(), list.end(), [](const auto& device) { return device.isSystemDefault; }), 1);
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        SCOPED_TRACE(list[i].name);
        EXPECT_FALSE(list[i].name.empty());
        EXPECT_GT(list[i].defaultSampleRate, 0);
        EXPECT_GE(list[i].maximumOutputChannels, 1u);
        EXPECT_EQ("device:" + list[i].name, list[i].choice.text());
    }

    AudioOutputChoice choice;
    choice.kind = AudioOutputChoice::Kind::device;
    choice.deviceName = "no such device here";
    auto engine = engineWith(choice);
    NSError error;
    EXPECT_FALSE(engine->startAndReturnError(&error));
    EXPECT_FALSE(engine->isRunning());
    EXPECT_NE(std::string::npos, error.localizedDescription().find("the output device \"no such device here\" is not present"))
        << error.description();
}

} // namespace
