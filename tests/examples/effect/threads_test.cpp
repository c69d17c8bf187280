// A host saves and loads state, reads latency and tail and changes the lookahead on its main
// thread while its render thread processes: everything the two threads share must be safe to
// share (run under ThreadSanitizer to see it).
#include "effecttestsupport.h"

#include "examples/effect/effectids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace effecttest;

TEST(EffectThreads, stateLatencyAndLookaheadBesideRendering) {
    EffectPair pair;
    startProcessing(*pair.processor, *pair.processor);
    const Blob quietState = [] {
        auto source = makeProcessor();
        StereoBlock block(8);
        block.change(gainId, gainNormalized(-30.0));
        block.process(*source);
        return saved([&](IBStream* s) { return source->saveState(s); });
    }();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        StereoBlock block(128);
        for (int k = 0; !stop.load(); ++k) {
            block.sine(440, 0.5, 48000);
            block.change(cutoffId, (k % 9) / 9.0, k % 128);
            block.process(*pair.processor);
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        pair.controller->setNormalizedValue(lookaheadId, (round % 5) / 5.0);
        EXPECT_EQ(lookaheadSamples((round % 5) / 5.0, 48000), static_cast<int32>(pair.processor->latencySamples()));
        pair.processor->tailSamples();
        saved([&](IBStream* s) { return pair.processor->saveState(s); });
        EXPECT_EQ(resultOk, pair.processor->loadState(readerOf(quietState)));
    }
    while (blocks.load() < 50) std::this_thread::yield();
    stop = true;
    render.join();
    EXPECT_EQ(gainNormalized(-30.0), pair.processor->normalizedValue(gainIndex));
}
