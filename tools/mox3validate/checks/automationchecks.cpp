// Automation from several threads: three host threads set random parameter values through the
// tree while a fourth renders, with parameter render events of its own, and the main thread runs
// the unit's main-thread work, as in a host whose controllers, automation lanes and audio thread
// all reach the unit at once. No render call may fail or put out a sample that is not finite.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"
#include "unitparameters.h"

#include "offlinehost/testsignal.h"
#include "platform/nsrunloop.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace Orvanne::Mox::Validation {
namespace {

constexpr int automationThreads = 3;
constexpr double duration = 0.4;
constexpr uint32 block = 256;

// What the render thread met first, kept until the check reads it.
struct RenderFault {
    std::atomic<bool> found{false};
    std::string text; // written once, by the thread that set found
};

void noteFault(RenderFault& fault, std::string text) {
    bool expected = false;
    if (fault.found.compare_exchange_strong(expected, true)) fault.text = std::move(text);
}

std::string threadedAutomation(CheckContext& context) {
    auto host = context.makePreparedHost();
    const Parameters writable = writableOf(parametersOf(*host->audioUnit()));
    if (writable.empty()) throw CheckSkipped("the audio unit has no parameter a host can set");

    // The render thread's input: a steady tone, and notes and parameter events along the way.
    const uint64 planned = framesIn(8 * duration, standardRate);
    SineSource tone(330, standardRate, 0.25);
    host->setInput(tone.source());
    Stimulus notes = Stimulus::programme(context.profile(), standardRate, planned, context.random());
    RenderSchedule events;
    if (RenderSchedule* played = notes.notes()) events = *played;
    for (uint64 at = 0; at < planned; at += context.between(1, 2 * block)) {
        const auto& parameter = writable[context.between(0, static_cast<uint32>(writable.size() - 1))];
        events.parameter(at, parameter->address(), randomValue(*parameter, context.random()),
                         context.between(0, 1) ? context.between(1, block) : 0);
    }

    std::atomic<bool> stop{false};
    std::atomic<uint64> blocks{0};
    std::atomic<uint64> changes{0};
    RenderFault fault;
    std::thread renderer([&] {
        while (!stop.load() && !fault.found.load()) {
            const uint64 start = host->position();
            const platform::OSStatus status = host->renderBlock(block, events.eventsForBlock(start, block));
            if (status != platform::noErr) {
                noteFault(fault, "a render call answered " + renderStatusText(status));
            } else if (const auto problem = outputFault(*host, block)) {
                noteFault(fault, *problem);
            }
            blocks.fetch_add(1);
        }
    });
    std::vector<std::thread> automation;
    for (int t = 0; t < automationThreads; ++t) {
        automation.emplace_back([&, seed = context.random()()] {
            std::mt19937_64 random(seed);
            std::uniform_int_distribution<std::size_t> which(0, writable.size() - 1);
            while (!stop.load()) {
                const auto& parameter = writable[which(random)];
                parameter->setValue(randomValue(*parameter, random));
                changes.fetch_add(1);
                // A fast automation lane, not a flood: each change also queues work for the main thread.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(duration);
    while (std::chrono::steady_clock::now() < deadline && !fault.found.load())
        platform::NSRunLoop::mainRunLoop().runOnce(std::chrono::milliseconds(2));
    stop.store(true);
    renderer.join();
    for (auto& thread : automation) thread.join();
    host->idle();
    host->setInput({});

    require(!fault.found.load(), "while " + std::to_string(automationThreads) + " threads set parameters: " + fault.text);
    require(blocks.load() > 0, "the render thread rendered nothing");
    return std::to_string(automationThreads) + " threads made " + std::to_string(changes.load()) +
           " parameter changes while " + std::to_string(blocks.load()) + " blocks of " + std::to_string(block) +
           " frames rendered with parameter events and notes";
}

} // namespace

std::vector<Check> automationChecks() {
    return {
        {"threaded-automation",
         "3 threads set random parameter values while another renders with parameter events; all output finite",
         threadedAutomation},
    };
}

} // namespace Orvanne::Mox::Validation
