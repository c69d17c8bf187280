// The engine tests' fixture: audio units of the tests' own instantiated through the component
// registry, files of known content in a fresh folder, and waiting on the main thread.
#pragma once

#include "testaudio.h"

#include "platform/avaudioengine.h"
#include "platform/avaudioplayernode.h"
#include "platform/avaudiounit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace enginetest {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { registerTestUnits(); }

    static std::shared_ptr<platform::AVAudioUnit> instantiate(const platform::AudioComponentDescription& description) {
        std::shared_ptr<platform::AVAudioUnit> made;
        platform::AVAudioUnit::instantiateWithComponentDescription(
            description, 0, [&](std::shared_ptr<platform::AVAudioUnit> node, const platform::NSError* error) {
                made = std::move(node);
                if (!made) ADD_FAILURE() << (error ? error->description() : "no error");
            });
        return made;
    }

    std::shared_ptr<platform::AVAudioFile> open(const std::filesystem::path& path) {
        platform::NSError error;
        auto file = platform::AVAudioFile::initForReading(platform::NSURL::fileURLWithPath(path.string()), &error);
        EXPECT_NE(nullptr, file) << error.description();
        return file;
    }

    static std::shared_ptr<platform::AVAudioEngine> engineWith(platform::AudioOutputChoice choice) {
        auto engine = platform::AVAudioEngine::init();
        engine->setOutputChoice(std::move(choice));
        return engine;
    }

    static platform::AudioOutputChoice fileOutput(const std::filesystem::path& path, double seconds, double rate = 0) {
        platform::AudioOutputChoice choice;
        choice.kind = platform::AudioOutputChoice::Kind::file;
        choice.path = path.string();
        choice.maximumSeconds = seconds;
        choice.sampleRate = rate;
        return choice;
    }

    static platform::AudioOutputChoice nullOutput(platform::AUAudioFrameCount block = 256) {
        platform::AudioOutputChoice choice;
        choice.kind = platform::AudioOutputChoice::Kind::null;
        choice.framesPerBlock = block;
        return choice;
    }

    // Polls condition until it holds or seconds have passed.
    static bool waitFor(const std::function<bool()>& condition, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempFolder folder;
};

// Schedules a file again from its completion handler while the player plays, as a looping host
// does; the handler runs on the player's feeder thread and holds the looper weakly.
struct Looper : std::enable_shared_from_this<Looper> {
    Looper(std::shared_ptr<platform::AVAudioPlayerNode> player, std::shared_ptr<platform::AVAudioFile> file)
        : player(std::move(player)), file(std::move(file)) {}

    void schedule() {
        player->scheduleFile(file, nullptr, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            ++self->completions;
            if (self->player->isPlaying()) self->schedule();
        });
    }

    const std::shared_ptr<platform::AVAudioPlayerNode> player;
    const std::shared_ptr<platform::AVAudioFile> file;
    std::atomic<int> completions{0};
};

} // namespace enginetest
