/*
 * Plays an audio file in a loop through one audio unit until a time limit, a finished file output
 * or a signal ends it. runPlaySession registers the component, loads it through the audio engine
 * and reports on it, and only then loads the file, settles the output choice and starts playback.
 * While the output runs, the main thread stays in the run loop and polls the flag set by the
 * signal handler. A failure returns false with the reason in error; an interrupt counts as a
 * normal end and returns true.
 */
#include "playsession.h"

#include "unitreport.h"

#include "app/auv3audioengine.h"
#include "platform/audiounitextensions.h"
#include "platform/nsrunloop.h"
#include "wrapper/auv3wrapper.h"
#include "wrapper/moxbundle.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>

namespace Orvanne::Mox {
namespace {

// The codes and name under which the application registers the packaged plug-in.
const platform::AudioComponentDescription localDescription{platform::UTGetOSTypeFromString("aufx"),
                                                           platform::UTGetOSTypeFromString("zirk"),
                                                           platform::UTGetOSTypeFromString("Tqmo"), 0, 0};

// Written by the signal handler and read by the run loop's condition; a handler may set a
// lock-free atomic but could not take a lock or print.
std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted.store(true); }

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

} // namespace

bool runPlaySession(std::ostream& out, const HostOptions& options, std::string& error) {
    // The component to play through.
    platform::AudioComponentDescription description = localDescription;
    std::string heading;
    if (!options.component.empty()) {
        const auto& codes = options.component;
        description = {platform::UTGetOSTypeFromString(codes[0]), platform::UTGetOSTypeFromString(codes[1]),
                       platform::UTGetOSTypeFromString(codes[2]), 0, 0};
        platform::AudioUnitExtensions::shared().registerInstalledExtensions();
        heading = "component " + codes[0] + " " + codes[1] + " " + codes[2];
    } else {
        platform::AUAudioUnit::registerSubclass<AUv3Wrapper>(localDescription, "Orvanne: Local AUv3", 0xFFFFFFFF);
        heading = platform::NSBundle::mainBundle()->bundlePath();
    }

    auto engine = AUv3AudioEngine::initWithComponentType(description.componentType);
    platform::AudioOutputChoice choice = engine->audioEngine()->outputChoice();
    if (!options.output.empty()) {
        std::string reason;
        choice = *platform::AudioOutputChoice::fromText(options.output, reason); // checked when parsed
    }
    // Applied only when given: the option fields default to 48000 and 512, which would otherwise
    // replace the rate and block size of the output choice.
    if (options.rateGiven) choice.sampleRate = options.sampleRate;
    if (options.blockGiven) choice.framesPerBlock = options.blockSize;

    // The callback has to run before the load call returns: loaded is tested right after it, and a
    // later callback would be taken for a failure.
    bool loaded = false;
    engine->loadAudioUnitWithComponentDescription(description, [&] { loaded = true; });
    if (!loaded) {
        error = "--play: the audio unit could not be instantiated (the line above says why)";
        return false;
    }
    // The bundle's plug-in: the wrapper was made whether or not its module loaded.
    std::string moduleFile;
    if (options.component.empty()) {
        const MOXBundle& loader = MOXBundle::shared();
        if (!loader.isLoaded) {
            error = "no plug-in loaded from the main bundle " + heading + "; " + loader.searchText();
            return false;
        }
        moduleFile = loader.loadedModule();
    }
    const auto unit = engine->currentAudioUnit();
    printHeading(out, heading, moduleFile);
    printUnitReport(out, *unit);

    std::error_code ignored;
    const std::string path = std::filesystem::absolute(options.play, ignored).lexically_normal().string();
    if (const auto failure = engine->loadAudioFile(platform::NSURL::fileURLWithPath(path))) {
        error = "--play: " + failure->localizedDescription();
        return false;
    }
    const auto& file = engine->audioFile();
    // One pass of the file: 441000 frames at 44100 Hz are 10 s.
    const double fileSeconds = static_cast<double>(file->length()) / file->processingFormat()->sampleRate();
    const bool offline = choice.kind == platform::AudioOutputChoice::Kind::file;
    // A file output is limited by its own maximum, one pass of the file unless --seconds says
    // otherwise; the other outputs are ended by the deadline further down.
    if (offline) choice.maximumSeconds = options.secondsGiven ? options.seconds : fileSeconds;
    engine->audioEngine()->setOutputChoice(choice);

    // Cleared before the handlers go in, so that a signal from an earlier session does not end
    // this one and a signal caught from here on is not wiped out.
    interrupted.store(false);
    // The old handlers are put back on both ways out from here. SIGTERM ends playback like Ctrl+C,
    // so the summary is still printed.
    const auto previousInterrupt = std::signal(SIGINT, onInterrupt);
    const auto previousTerminate = std::signal(SIGTERM, onInterrupt);
    const auto started = std::chrono::steady_clock::now();
    if (!engine->startStop()) {
        std::signal(SIGINT, previousInterrupt);
        std::signal(SIGTERM, previousTerminate);
        error = "--play: the audio output could not start (the line above says why)";
        return false;
    }
    out << "\nPlaying\n  " << path << " (" << file->typeDescription() << ", "
        << file->processingFormat()->sampleRate() << " Hz, " << file->processingFormat()->channelCount()
        << (file->processingFormat()->channelCount() == 1 ? " channel, " : " channels, ") << secondsText(fileSeconds)
        << ") through \"" << unit->audioUnitName() << "\", looping\n"
        << "  output: " << engine->audioEngine()->outputDescription() << "\n"
        << "  until: "
        << (offline ? secondsText(choice.maximumSeconds) + " are written"
                    : options.secondsGiven ? secondsText(options.seconds) + " have passed or Ctrl+C"
                                           : "Ctrl+C")
        << "\n";
    out.flush();

    // The main thread serves the audio unit's timers and hand-overs while the output plays.
    auto& runLoop = platform::NSRunLoop::mainRunLoop();
    // Without --seconds, 1e9 s (over 31 years) stands for no limit; counted in nanoseconds that is
    // 1e18, which still fits 64 bits.
    const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(options.secondsGiven ? options.seconds : 1e9));
    runLoop.runUntil(
        [&] {
            // An interrupt ends either kind of output. A file output otherwise runs until it
            // reports itself finished, with 24 hours as the outer limit.
            if (interrupted.load()) return true;
            return offline ? engine->audioEngine()->outputFinished() : std::chrono::steady_clock::now() >= deadline;
        },
        offline ? started + std::chrono::hours(24) : deadline);
    // Frames are converted at the chosen rate, or at the file's when none is chosen; the floor of
    // 1 avoids a division by 0. 96000 frames at 48000 Hz give 2.00 s.
    const double seconds = static_cast<double>(engine->audioEngine()->renderedFrames()) /
                           std::max(1.0, choice.sampleRate > 0 ? choice.sampleRate : file->processingFormat()->sampleRate());
    engine->startStop();
    engine->shutdown();
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGTERM, previousTerminate);

    out << "\nPlayed\n  " << secondsText(seconds) << " of audio" << (interrupted.load() ? ", stopped by the user" : "")
        << "\n";
    if (offline) out << "  wrote " << choice.path << "\n";
    return true;
}

} // namespace Orvanne::Mox
