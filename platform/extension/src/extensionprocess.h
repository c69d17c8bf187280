// The host's side of one extension process: starts the extension's program with one end of a
// control channel, waits for its hello, carries requests and their replies, hands the messages it
// sends unasked to a handler, and notices when it is gone.
//
//     auto process = ExtensionProcess::start(*extension, settings, &error);
//     auto reply = process->call(RemoteMessage::fullState, {}, {}, &error);   // any thread
//     process->setHandlers(onMessage, onGone);                                 // once
//     process.reset();   // closes the channel: the extension shuts down and exits
//
// A reader thread receives everything the extension sends. A reply goes to the call waiting for
// it; a message sent unasked goes to the message handler on the reader thread. When the channel
// closes or breaks, or the extension is killed, every call waiting fails at once and the gone
// handler is told once: on the reader thread, or on the thread that killed the process, before
// kill returns. No call waits past its deadline: one that passes it kills the process (a process
// that does not answer is as good as gone), so that it is gone when the call returns.
//
// Leaving: the destructor closes the channel, gives the process a moment to exit by itself, then
// kills it, and always reaps it: no process is left behind.
#pragma once

#include "controlchannel.h"
#include "remoteprotocol.h"

#include "platform/nserror.h"
#include "platform/nsextension.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::ipc {

struct ExtensionProcessSettings {
    // From start until the extension's hello.
    double startSeconds = 10;
    // From a request until its reply.
    double requestSeconds = 10;
    // From the channel's close until the process is killed.
    double exitSeconds = 2;
};

class ExtensionProcess {
public:
    using MessageHandler = std::function<void(const ControlMessage& message)>;
    using GoneHandler = std::function<void(const std::string& why)>;

    // Starts extension's program; null, with *outError (kAudioUnitErr_FailedInitialization and
    // a sentence naming the bundle), when it has none, cannot be started or sends no hello in time.
    // [any-thread]
    static std::shared_ptr<ExtensionProcess> start(const NSExtension& extension, const ExtensionProcessSettings& settings,
                                                   NSError* outError);
    ~ExtensionProcess();
    ExtensionProcess(const ExtensionProcess&) = delete;
    ExtensionProcess& operator=(const ExtensionProcess&) = delete;

    // Sets the handlers; messages that came before are dropped. [any-thread, once]
    void setHandlers(MessageHandler onMessage, GoneHandler onGone);
    // Asked by the reader a few times a second: a reason (not empty) kills the process as hung.
    // [any-thread, once, before anything could make it answer]
    void setWatchdog(std::function<std::string()> check);

    // Sends a request of type with body (the request number is put in front) and waits for its
    // reply: the reply's reader, positioned after its head, when the extension answered noErr.
    // Otherwise nothing, with *outError: the extension's status and text, or
    // kAudioComponentErr_InstanceInvalidated when the process is gone or did not answer in time.
    // Calls are carried out one at a time. [any-thread]
    struct Reply {
        ControlMessage message;
        ControlMessageReader reader() const;
    };
    std::optional<Reply> call(RemoteMessage type, const ControlMessage& body, const std::vector<int>& descriptors,
                              NSError* outError, double seconds = 0);
    // Sends a message that is not answered (setParameter); a process that does not take it within
    // the request deadline is killed, as one that does not answer a call. [any-thread]
    void post(RemoteMessage type, const ControlMessage& body);

    bool isGone() const { return gone.load(std::memory_order_acquire); }
    pid_t processId() const { return pid; }
    const std::string& bundlePath() const { return bundle; }
    // Kills the process (it stopped answering) and reports it gone. [any-thread]
    void kill(const std::string& why);

private:
    ExtensionProcess(pid_t pid, ControlChannel channel, std::string bundle, ExtensionProcessSettings settings);
    void readLoop();
    void markGone(const std::string& why);

    const pid_t pid;
    ControlChannel channel;
    const std::string bundle;
    const ExtensionProcessSettings settings;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::atomic<bool> gone{false};

    std::mutex sendMutex; // one sender at a time
    std::mutex callMutex; // one call at a time

    std::mutex stateMutex; // the members below
    std::condition_variable changed;
    std::uint64_t lastRequest = 0;
    std::uint64_t awaited = 0;
    std::optional<ControlMessage> reply;
    std::string goneReason;
    MessageHandler messageHandler;
    GoneHandler goneHandler;
    std::function<std::string()> watchdog;
    bool goneTold = false;
};

} // namespace platform::ipc
