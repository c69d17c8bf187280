// The extension's side of the process boundary: serves one audio unit of the extension over the
// control channel (remoteprotocol.h) and its render calls over shared memory
// (extensionrenderer.h), on the main thread, until the host goes.
//
//     ExtensionServer server(std::move(channel), extension);
//     return server.run();      // NSExtensionMain's last step
//
// Every request is carried out on the main thread, where the audio unit expects its host. The
// plug-in's own changes (parameter values from any thread, latency, bypass, a new tree) are sent
// to the host unasked; parameter values are coalesced per parameter and sent at least once per
// 1/60 s. When the host closes its end, or sends what is not a message, the render thread
// stops, the audio unit and its principal object are released, and run returns.
#pragma once

#include "controlchannel.h"
#include "extensionrenderer.h"
#include "remoteprotocol.h"

#include "platform/auaudiounit.h"
#include "platform/nsextension.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ipc {

class ExtensionServer {
public:
    // extension may be null: then problem says why, and instantiate answers it.
    ExtensionServer(ControlChannel channel, std::shared_ptr<NSExtension> extension, std::string problem = {});
    ~ExtensionServer();
    ExtensionServer(const ExtensionServer&) = delete;
    ExtensionServer& operator=(const ExtensionServer&) = delete;

    // Says hello, then serves until the host goes; answers the process's exit status (0 when the
    // host closed its end, 1 when the channel broke). [main-thread]
    int run();

private:
    // Parameter values the plug-in changed, one slot per parameter, set from any thread without
    // locking or allocating and sent from the main thread.
    struct ValueSlot {
        AUParameterAddress address = 0;
        std::atomic<float> value{0};
        std::atomic<bool> changed{false};
    };

    void handle(ControlChannel::Received& received);
    // Carries out one request and answers the reply's body (already started with its head).
    ControlMessageWriter answer(RemoteMessage type, std::uint64_t request, ControlMessageReader& reader,
                                std::vector<UniqueFd>& descriptors);
    ControlMessageWriter instantiate(std::uint64_t request, ControlMessageReader& reader);
    ControlMessageWriter allocate(std::uint64_t request, ControlMessageReader& reader, std::vector<UniqueFd>& descriptors);
    void deallocate();
    void setParameter(ControlMessageReader& reader);
    // Every parameter's value (count, then address and value each); the current preset.
    void writeAllValues(ControlMessageWriter& writer);
    void writeCurrentPreset(ControlMessageWriter& writer);

    // Watches the audio unit's tree and properties.
    void observe();
    void observeTree();
    void forgetTree();
    void sendProperty(RemoteProperty property);
    void sendChangedValues();
    void send(const ControlMessage& message);

    ControlChannel channel;
    const std::shared_ptr<NSExtension> extension;
    const std::string extensionProblem;
    std::shared_ptr<AUAudioUnit> audioUnit;
    std::unique_ptr<ExtensionRenderer> renderer;

    std::shared_ptr<AUParameterTree> observedTree;
    AUParameterObserverToken treeToken = nullptr;
    std::vector<NSObject::KeyValueObserverToken> propertyTokens;
    // Sorted by address; rebuilt with the tree.
    std::unique_ptr<ValueSlot[]> slots;
    std::size_t slotCount = 0;
    std::atomic<bool> valuesChanged{false};
    bool channelBroken = false;
};

} // namespace platform::ipc
