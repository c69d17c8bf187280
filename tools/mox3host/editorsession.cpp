/*
 * Runs an audio unit's editor and its sound side by side: the calling thread serves the run loop
 * and the window while a second thread renders the test signal in real time. Two atomic flags link
 * them: stop asks the renderer to end, and finished tells the main loop that it has. The level
 * sums, the failure status and the final position are read only after the join, so they need no
 * lock. The controller and the host are released while the window still exists.
 */
#include "editorsession.h"

#include "editorwindow.h"

#include "offlinehost/levels.h"
#include "offlinehost/testsignal.h"
#include "platform/nsrunloop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace Orvanne::Mox {
namespace {

using Clock = std::chrono::steady_clock;


// Sums of one output channel over the whole session, kept by the render thread.
struct Accumulated {
    // At 48000 Hz a minute adds 2.88 million squares; a float sum would soon lose the small ones.
    double sumOfSquares = 0;
    double peak = 0;
};

int whole(double size) { return static_cast<int>(std::lround(size)); }

} // namespace

bool runEditorSession(std::ostream& out, std::unique_ptr<OfflineHost> host,
                      std::shared_ptr<platform::AUViewController> controller, const HostOptions& options,
                      std::string& error) {
    auto& runLoop = platform::NSRunLoop::mainRunLoop();
    const auto view = controller ? controller->view() : nullptr;
    runLoop.processPending(); // an editor made through the main queue
    const platform::NSSize size = controller ? controller->preferredContentSize() : platform::NSSize{};
    // Without a controller the view is null, so that case ends here too, before the controller is
    // dereferenced below.
    if (!view || size.width < 1 || size.height < 1) {
        error = "--editor: the plug-in shows no editor";
        return false;
    }

    std::string title = "mox3-host: " + host->audioUnit()->audioUnitName();
    if (host->audioUnit()->audioUnitName().empty()) title = "mox3-host";
    EditorWindow window(title, whole(size.width), whole(size.height));
    if (!window.ok()) {
        error = "--editor: " + window.why();
        return false;
    }
    if (!view->embedInNativeWindow(window.window())) {
        error = "--editor: the editor's view could not be embedded in the window";
        return false;
    }
    // The window follows the editor when it asks for another size.
    const auto token = controller->addObserver(
        "preferredContentSize", [&](const std::string&, platform::NSKeyValueChangeTiming timing) {
            // The new size is read back from the controller, so only a notice that comes after the
            // change is of use.
            if (timing != platform::NSKeyValueChangeTiming::didChange) return;
            const platform::NSSize wanted = controller->preferredContentSize();
            window.resize(whole(wanted.width), whole(wanted.height));
        });

    const RenderSetup setup = host->setup(); // a copy: the host goes before the summary
    const SineSource sine(testToneFrequency, setup.sampleRate, fromDBFS(testToneLevel));
    const bool effect = host->inputChannelCount(0) > 0;
    host->setInput(effect ? sine.source() : InputSource());
    // 2 seconds at 48000 Hz give 96000 frames. Without --seconds the limit is the largest 64-bit
    // number, so in practice the session ends when the window is closed or a render call fails.
    const auto limit = options.secondsGiven ? static_cast<uint64>(std::llround(options.seconds * setup.sampleRate))
                                            : ~uint64{0};
    out << "\nEditor\n  a " << whole(size.width) << " x " << whole(size.height) << " window; playing "
        << (effect ? "a 440 Hz sine at -12 dBFS" : "silence") << " through the unit in real time until "
        << (options.secondsGiven ? "the time is up" : "the window is closed") << '\n';
    out.flush();

    // The render thread: one block per block period, on the steady clock.
    std::vector<Accumulated> sums(host->outputChannelCount());
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    platform::OSStatus failure = platform::noErr;
    std::thread renderer([&] {
        const uint32 frames = setup.maxFrames;
        // 512 frames at 48000 Hz last about 10.67 ms.
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / setup.sampleRate));
        auto next = Clock::now();
        while (!stop.load() && host->position() < limit) {
            // The last block is cut to what is left: with a limit of 96000 and blocks of 512, the
            // 188th has 256 frames.
            const uint32 now = static_cast<uint32>(std::min<uint64>(frames, limit - host->position()));
            const platform::OSStatus status = host->renderBlock(now);
            if (status != platform::noErr) {
                failure = status;
                break;
            }
            for (uint32 c = 0; c < sums.size(); ++c) {
                const float* samples = host->output(c);
                for (uint32 f = 0; f < now; ++f) {
                    sums[c].sumOfSquares += double(samples[f]) * samples[f];
                    sums[c].peak = std::max(sums[c].peak, double(std::fabs(samples[f])));
                }
            }
            // Each deadline is counted from the one before, not from the present time, so a late
            // block does not delay all that follow: sleep_until returns at once until the schedule
            // is caught up.
            next += period;
            std::this_thread::sleep_until(next);
        }
        // Reached after a failed render as well; otherwise the main loop would go on until the
        // user closed the window.
        finished = true;
    });
    while (!finished.load() && !window.closeRequested()) runLoop.runOnce(std::chrono::milliseconds(10));
    // Matters when the window was closed first. The renderer looks at the flag before each block,
    // so the join may wait for a block and its sleep.
    stop = true;
    renderer.join();

    // The editor goes before its window: the controller and the audio unit (with an extension's
    // controller) are released, and what that hands to the main thread runs.
    const uint64 played = host->position();
    // The observer holds references to the local controller pointer and the window, so it is
    // removed before either goes.
    controller->removeObserver(token);
    controller.reset();
    host.reset();
    runLoop.processPending();

    if (failure != platform::noErr) {
        error = "a render call failed: " + renderStatusText(failure);
        return false;
    }
    char line[120];
    std::snprintf(line, sizeof line, "  played %.3f s\n", played / setup.sampleRate);
    out << line;
    for (std::size_t c = 0; c < sums.size(); ++c) {
        // The sums cover just the blocks that were rendered, so the final position is the divisor;
        // with nothing played the RMS is 0 instead of 0 / 0.
        const double rms = played ? std::sqrt(sums[c].sumOfSquares / double(played)) : 0;
        out << "  output channel " << c << ": RMS " << dBFSText(toDBFS(rms)) << ", peak " << dBFSText(toDBFS(sums[c].peak)) << '\n';
    }
    return true;
}

} // namespace Orvanne::Mox
