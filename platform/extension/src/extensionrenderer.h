// The extension's side of the render call: a thread of its own that waits on the render doorbell
// (renderdoorbell.h), turns what the host put in shared memory (renderlayout.h) into one call of
// the audio unit's render block, and answers.
//
//     allocate:   ExtensionRenderer renderer(memory, layout, unit);
//                 unit->setMusicalContextBlock(renderer.musicalContextBlock()); ... (the blocks
//                 read the values the host sent with each call: the extension never calls back)
//                 unit->allocateRenderResourcesAndReturnError(...); renderer.start();
//     deallocate: renderer.stop(); unit->deallocateRenderResources();
//
// Thread rule: the loop and everything it calls run on the renderer's thread and never allocate
// or lock; start and stop belong to the main thread.
#pragma once

#include "renderlayout.h"
#include "sharedmemory.h"

#include "platform/auaudiounit.h"

#include <sched.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace platform::ipc {

class ExtensionRenderer {
public:
    ExtensionRenderer(SharedMemory memory, RenderLayout layout, std::shared_ptr<AUAudioUnit> audioUnit);
    ~ExtensionRenderer();
    ExtensionRenderer(const ExtensionRenderer&) = delete;
    ExtensionRenderer& operator=(const ExtensionRenderer&) = delete;

    // Blocks that answer from the values of the call being rendered. [main-thread]
    AUHostMusicalContextBlock musicalContextBlock();
    AUHostTransportStateBlock transportStateBlock();
    // Collects the audio unit's MIDI into the call's answer. [main-thread]
    AUMIDIOutputEventBlock MIDIOutputEventBlock();

    // Starts answering calls, with the audio unit's render block as it is now. [main-thread]
    void start();
    // Stops answering and waits for the thread (a call in progress finishes first). [main-thread]
    void stop();

private:
    // ---- Render thread --------------------------------------------------------------------------
    void loop();
    void renderCall();
    OSStatus pullInput(AudioUnitRenderActionFlags* flags, AUAudioFrameCount frames, NSInteger bus, AudioBufferList* list);
    // Takes on the scheduling of the host's render thread when it changed (a system call then).
    void followScheduling(std::int32_t policy, std::int32_t priority);

    void* base() const { return memory.data(); }

    SharedMemory memory;
    const RenderLayout layout;
    const std::shared_ptr<AUAudioUnit> audioUnit;
    AURenderBlock renderBlock;
    AURenderPullInputBlock pullBlock;
    // One buffer list per output bus, pointed at shared memory again before each call.
    std::vector<AudioBufferListPtr> outputLists;
    AudioBufferListPtr noAudio; // the list of a unit without output buses
    std::vector<std::uint8_t> localEvents;
    std::uint32_t midiUsed = 0; // render thread only
    std::int32_t appliedPolicy = SCHED_OTHER; // render thread only
    std::int32_t appliedPriority = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace platform::ipc
