// What a RemoteAudioUnit shares with the threads that serve it: the control channel's reader
// (which applies what the extension sends unasked), the watchdog and the render block. They hold
// this, never the audio unit itself, so that none of them can be the last owner of the audio unit
// (whose end joins the reader).
#pragma once

#include "remoteprotocol.h"
#include "renderdoorbell.h"

#include "platform/auparametertree.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ipc {

// Values a host set on the mirror tree, waiting to be sent: one slot per parameter, written from
// any thread without locking or allocating, sent from the main thread.
class HostValueSlots {
public:
    // Slots for the addresses of tree's parameters. [main-thread, nobody writing]
    void reset(const AUParameterTree* tree);
    // [any-thread, the render thread included]
    void set(AUParameterAddress address, AUValue value);
    // The values set since the last call, each parameter once. [main-thread]
    std::vector<std::pair<AUParameterAddress, AUValue>> take();

private:
    struct Slot {
        AUParameterAddress address = 0;
        std::atomic<AUValue> value{0};
        std::atomic<bool> changed{false};
    };
    std::unique_ptr<Slot[]> slots;
    std::size_t count = 0;
    std::atomic<bool> anyChanged{false};
};

struct RemoteLink {
    static std::int64_t nowNanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::atomic<bool> invalidated{false};
    std::atomic<double> latency{0};
    std::atomic<double> tailTime{0};
    std::atomic<bool> bypass{false};

    // Parameter values.
    HostValueSlots hostValues;
    std::atomic<std::int64_t> lastValueChange{0};   // when the extension last sent values
    std::atomic<bool> valuesChangedSinceState{false};

    // The render call the watchdog looks at: stuck since (0: not stuck), and the doorbell.
    std::atomic<std::int64_t> renderStuckSince{0};
    std::atomic<std::uint32_t> lastRenderCall{0};

    std::mutex mutex; // the members below
    std::shared_ptr<AUParameterTree> tree;
    // The token the extension's values are set with, so they are not sent back.
    AUParameterObserverToken fromExtension = nullptr;
    std::optional<RemotePreset> currentPreset;
    // The doorbell of the render resources now allocated (null when none), for the watchdog.
    std::shared_ptr<void> renderMemoryKeeper;
    RenderDoorbellWords* doorbell = nullptr;
    // Posts a change of key, or the end of the process, on the main thread (set by the unit).
    std::function<void(const std::string& key)> postChange;
    std::function<void(const std::string& why)> gone;
};

// Reads a list of values (a count, then address and value each) and sets them in the link's tree
// on the extension's behalf, so that they do not go back. [any-thread]
void applyExtensionValues(RemoteLink& link, ControlMessageReader& reader);

// Applies a message the extension sent unasked. [reader thread]
void applyExtensionMessage(RemoteLink& link, const ControlMessage& message,
                           const std::function<void(std::optional<RemoteParameterNode>)>& newTree);

} // namespace platform::ipc
