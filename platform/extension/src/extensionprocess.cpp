/*
 * Runs an audio-unit extension as a child process and exchanges messages with it over a channel.
 * start spawns the program and takes its hello itself; after that a reader thread does the
 * receiving, giving the awaited reply to call and unasked messages to the message handler. Callers
 * send from their own threads, one message at a time under sendMutex, and callMutex keeps a single
 * request outstanding. stateMutex guards what reader and callers share, and changed wakes a
 * waiting call on a reply or on the end of the process.
 */
#include "extensionprocess.h"

#include "platform/audiocomponentregistry.h"
#include "platform/nslog.h"
#include "platform/nsextensionmain.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace platform::ipc {
namespace {

// The channel's number in the extension's process.
constexpr int childChannelFd = 3;
// How often the reader looks whether it should stop.
constexpr double readerCheckSeconds = 0.25;

void failWith(NSError* outError, OSStatus status, const std::string& text) {
    if (outError) *outError = NSError::errorWithDescription(NSOSStatusErrorDomain, status, text);
}

// Waits up to seconds for pid to end; true when it was reaped.
bool reapWithin(pid_t pid, double seconds) {
    // Polls with WNOHANG so that the wait can be given up. ECHILD counts as ended, because then
    // there is no such child left to wait for. The first look comes before the clock is read, so
    // even zero seconds collects a child that has already exited.
    const auto until = deadlineIn(seconds);
    for (;;) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        ::usleep(2000);
    }
}

} // namespace

ControlMessageReader ExtensionProcess::Reply::reader() const {
    ControlMessageReader reader(message);
    readReplyHead(reader);
    return reader;
}

std::shared_ptr<ExtensionProcess> ExtensionProcess::start(const NSExtension& extension,
                                                          const ExtensionProcessSettings& settings, NSError* outError) {
    const std::string prefix = "audio-unit extension " + extension.bundlePath() + ": ";
    if (extension.programPath().empty()) {
        failWith(outError, kAudioUnitErr_FailedInitialization,
                 prefix + "it has no program to run out of process (NSExtension.ExtensionProgram); load it in process");
        return nullptr;
    }
    std::string problem;
    auto pair = ControlChannel::makePair(problem);
    if (!pair) {
        failWith(outError, kAudioUnitErr_FailedInitialization, prefix + problem);
        return nullptr;
    }

    // The child gets its end as descriptor 3 (dup2 clears close-on-exec) and learns it, with this
    // process's id, from its environment.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair->second.descriptor(), childChannelFd);
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        // Inherited values of these two variables are left out and fresh ones added below. A host
        // that was itself started this way would otherwise pass on its own, and the child would
        // find a name twice.
        if (text.rfind(std::string(NSExtensionChannelVariable) + "=", 0) == 0 ||
            text.rfind(std::string(NSExtensionHostVariable) + "=", 0) == 0)
            continue;
        environment.push_back(text);
    }
    environment.push_back(std::string(NSExtensionChannelVariable) + "=" + std::to_string(childChannelFd));
    environment.push_back(std::string(NSExtensionHostVariable) + "=" + std::to_string(::getpid()));
    std::vector<char*> envp;
    // The pointers are taken once environment is complete: another push_back could move the
    // strings and leave envp pointing at freed memory.
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = extension.programPath();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, which is why the message is
    // made from spawned.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy by now. Were this one kept open, the channel would not read as
    // closed when the child ends.
    pair->second.close();
    if (spawned != 0) {
        failWith(outError, kAudioUnitErr_FailedInitialization,
                 prefix + "its program " + program + " does not start: " + std::strerror(spawned));
        return nullptr;
    }

    ControlChannel channel = std::move(pair->first);
    auto hello = channel.receive(deadlineIn(settings.startSeconds));
    ControlMessageReader reader(hello.message);
    // The body is read once outcome and type fit. Its number must be the id posix_spawn gave, so a
    // hello carrying another process's id is refused.
    const bool greeted = hello.outcome == ControlChannel::Outcome::done &&
                         hello.message.type == static_cast<std::uint32_t>(RemoteMessage::hello) &&
                         reader.u32() == static_cast<std::uint32_t>(pid) && reader.finish();
    if (!greeted) {
        const std::string why = hello.outcome == ControlChannel::Outcome::timedOut ? "did not answer within " +
                                                                                         std::to_string(settings.startSeconds) + " s"
                                : hello.outcome == ControlChannel::Outcome::closed ? "ended before it answered"
                                                                                   : "answered what is no greeting";
        ::kill(pid, SIGKILL);
        // No ExtensionProcess exists yet whose destructor could collect the child, so it is done
        // here; otherwise a zombie would stay.
        reapWithin(pid, settings.exitSeconds);
        failWith(outError, kAudioUnitErr_FailedInitialization, prefix + "its program " + why);
        NSLog("%@", prefix + "its program " + why);
        return nullptr;
    }
    auto process = std::shared_ptr<ExtensionProcess>(
        new ExtensionProcess(pid, std::move(channel), extension.bundlePath(), settings));
    // Started last, when the object is complete and the hello has been taken, so two threads do
    // not receive at once. The thread holds a plain pointer: a shared one would keep the object
    // alive and its destructor would not run.
    process->reader = std::thread([raw = process.get()] { raw->readLoop(); });
    return process;
}

ExtensionProcess::ExtensionProcess(pid_t processId, ControlChannel controlChannel, std::string bundlePath,
                                   ExtensionProcessSettings processSettings)
    : pid(processId), channel(std::move(controlChannel)), bundle(std::move(bundlePath)), settings(processSettings) {}

// The order matters: stopping is set first so that markGone does not report this wanted end, and
// the reader is joined before the members it uses go away. The last reference must not be dropped
// on the reader thread, which cannot join itself.
ExtensionProcess::~ExtensionProcess() {
    stopping.store(true);
    // The extension sees its host's end close, shuts its audio unit down and exits.
    channel.shutdown();
    if (reader.joinable()) reader.join();
    // After a successful start the child is collected nowhere else. An earlier wait would free pid
    // for reuse while kill could still signal it.
    if (!reapWithin(pid, settings.exitSeconds)) {
        ::kill(pid, SIGKILL);
        reapWithin(pid, settings.exitSeconds);
    }
}

void ExtensionProcess::setHandlers(MessageHandler onMessage, GoneHandler onGone) {
    GoneHandler tell;
    std::string told;
    {
        std::lock_guard lock(stateMutex);
        messageHandler = std::move(onMessage);
        goneHandler = std::move(onGone);
        // goneTold is shared with markGone under the same lock, so whichever comes first tells and
        // the other stays silent. The handler itself runs after the lock is released, since it may
        // call back into this object.
        if (!gone.load() || goneTold) return;
        goneTold = true;
        tell = goneHandler;
        told = goneReason;
    }
    // Gone before anybody listened: told now.
    if (tell) tell(told);
}

void ExtensionProcess::setWatchdog(std::function<std::string()> check) {
    std::lock_guard lock(stateMutex);
    watchdog = std::move(check);
}

void ExtensionProcess::kill(const std::string& why) {
    ::kill(pid, SIGKILL);
    channel.shutdown();
    // Gone from now on, not once the reader notices: the call that gave up on the process returns
    // to a caller that finds it gone.
    markGone(why);
}

void ExtensionProcess::markGone(const std::string& why) {
    GoneHandler handler;
    std::string reason;
    {
        std::lock_guard lock(stateMutex);
        // Several threads can get here for one end, such as a call that gave up and the reader
        // that then sees the channel close. The first reason is kept and is the one reported.
        if (goneReason.empty()) goneReason = why;
        reason = goneReason;
        // Set under stateMutex although it is atomic: a call between testing its condition and
        // falling asleep would otherwise miss the notification and wait out its deadline.
        gone.store(true, std::memory_order_release);
        changed.notify_all();
        // Without a handler goneTold stays false, which lets setHandlers tell the reason later.
        if (goneTold || !goneHandler || stopping.load()) return;
        goneTold = true;
        handler = goneHandler;
    }
    handler(reason);
}

void ExtensionProcess::readLoop() {
    while (!stopping.load()) {
        // The short deadline brings the loop round even when nothing arrives, to test stopping and
        // to ask the watchdog.
        auto received = channel.receive(deadlineIn(readerCheckSeconds));
        std::function<std::string()> check;
        {
            std::lock_guard lock(stateMutex);
            // Copied so that it runs without the lock: a reason from it leads through kill to
            // markGone, which locks stateMutex itself.
            check = watchdog;
        }
        if (check) {
            if (const std::string hung = check(); !hung.empty()) kill(hung);
        }
        if (received.outcome == ControlChannel::Outcome::timedOut) continue;
        if (received.outcome != ControlChannel::Outcome::done) {
            markGone(received.outcome == ControlChannel::Outcome::closed ? "the extension's process ended"
                                                                          : "the extension broke the channel: " + received.problem);
            return;
        }
        if (received.message.type == static_cast<std::uint32_t>(RemoteMessage::reply)) {
            ControlMessageReader head(received.message);
            const std::uint64_t request = head.u64();
            std::lock_guard lock(stateMutex);
            // awaited is 0 while no call waits. Once call has taken the reply to request 7, a
            // second reply numbered 7 no longer matches and is dropped.
            if (head.ok() && request == awaited && awaited != 0) {
                reply = std::move(received.message);
                changed.notify_all();
            }
            continue;
        }
        MessageHandler handler;
        {
            std::lock_guard lock(stateMutex);
            handler = messageHandler;
        }
        // Runs on the thread that receives replies, so a handler must not use call: its reply
        // could not be read while the handler waits, and the deadline would then kill the process.
        if (handler) handler(received.message);
    }
}

std::optional<ExtensionProcess::Reply> ExtensionProcess::call(RemoteMessage type, const ControlMessage& body,
                                                              const std::vector<int>& descriptors, NSError* outError,
                                                              double seconds) {
    std::lock_guard serial(callMutex);
    const auto invalidated = [&](const std::string& why) {
        failWith(outError, kAudioComponentErr_InstanceInvalidated, "audio-unit extension " + bundle + ": " + why);
        return std::nullopt;
    };
    if (isGone()) return invalidated("its process is gone");
    std::uint64_t request;
    {
        // The request is registered before it is sent, because the reply can arrive before send
        // returns.
        std::lock_guard lock(stateMutex);
        request = ++lastRequest;
        awaited = request;
        reply.reset();
    }
    ControlMessageWriter writer(static_cast<std::uint32_t>(type));
    writer.u64(request);
    ControlMessage message = writer.take();
    message.payload.insert(message.payload.end(), body.payload.begin(), body.payload.end());
    // One deadline covers sending and waiting: with 10 seconds, a send that takes 4 leaves 6 for
    // the reply. Waiting for an earlier call to finish is not counted, as callMutex is already
    // held.
    const auto deadline = deadlineIn(seconds > 0 ? seconds : settings.requestSeconds);
    ControlChannel::Outcome sent;
    std::string problem;
    {
        std::lock_guard lock(sendMutex);
        sent = channel.send(message, deadline, descriptors, &problem);
    }
    if (sent != ControlChannel::Outcome::done) {
        kill("it took no request: " + problem);
        return invalidated("it took no request: " + problem);
    }
    std::unique_lock lock(stateMutex);
    const bool answered = changed.wait_until(lock, deadline, [&] { return reply.has_value() || gone.load(); });
    awaited = 0;
    // The reply is looked at before gone, so an answer that arrived just before the process ended
    // still counts.
    if (!reply) {
        // kill reaches markGone, which takes stateMutex, so holding it here would deadlock.
        lock.unlock();
        if (!answered) {
            kill("it did not answer a request in time");
            return invalidated("it did not answer in time");
        }
        return invalidated("its process is gone");
    }
    Reply result{std::move(*reply)};
    reply.reset();
    lock.unlock();
    ControlMessageReader reader(result.message);
    const RemoteReplyHead head = readReplyHead(reader);
    if (!reader.ok()) {
        kill("it answered what is no reply");
        return invalidated("it answered what is no reply");
    }
    // A refusal by the extension itself is an ordinary answer: the caller gets its status and
    // text, and the process lives on.
    if (head.status != noErr) {
        failWith(outError, head.status, head.error);
        return std::nullopt;
    }
    return result;
}

// Carries no request number and does not take callMutex, so a message can go out while a call
// waits for its reply.
void ExtensionProcess::post(RemoteMessage type, const ControlMessage& body) {
    if (isGone()) return;
    ControlMessage message{static_cast<std::uint32_t>(type), body.payload};
    ControlChannel::Outcome sent;
    std::string problem;
    {
        std::lock_guard lock(sendMutex);
        sent = channel.send(message, deadlineIn(settings.requestSeconds), {}, &problem);
    }
    // An extension that takes no message for a request's deadline does not answer either: the
    // next post would wait as long again, and the one after it.
    if (sent != ControlChannel::Outcome::done) kill("it took no message: " + problem);
}

} // namespace platform::ipc
