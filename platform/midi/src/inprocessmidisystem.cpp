/*
 * Runs a MIDI system inside the process, with the program itself supplying the sources and the
 * packets. Packet lists and setup changes become jobs in one queue, and a single thread takes them
 * in order and hands them to the object model, which calls the clients' procedures. The MIDISystem
 * calls on clients, ports and connections bypass the queue: they ask the call hook first and then
 * act on the model on the caller's own thread. A job names its target by reference only, so what
 * it reaches is decided when it runs, not when it was queued.
 */
#include "platform/inprocessmidisystem.h"

#include "midiobjectmodel.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// The state shared by the system object and its thread. hookMutex guards hook; queueMutex guards
// the queue, both counters and stopping. Neither is held while the other is taken or while a
// procedure runs.
struct InProcessMIDISystem::Core {
    struct Job {
        enum class Kind { fromSource, toDestination, setupChanged } kind;
        // The source or the destination the packets belong to; 0 and unused for setupChanged.
        MIDIObjectRef target;
        std::vector<Byte> list; // a well-formed packet list
    };

    MIDIObjectModel model;

    std::mutex hookMutex;
    std::shared_ptr<const CallHook> hook;

    std::mutex queueMutex;
    std::condition_variable queueChanged; // a job queued, a job done, or stopping
    std::deque<Job> queue;
    // Between jobs, queued - delivered is the length of the queue; while a job is performed it is
    // one more, because the job has left the queue but is not yet counted as delivered.
    std::uint64_t queued = 0;    // jobs ever queued
    std::uint64_t delivered = 0; // jobs ever finished
    bool stopping = false;
    std::thread thread;

    void enqueue(Job job) {
        {
            std::lock_guard lock(queueMutex);
            queue.push_back(std::move(job));
            ++queued;
        }
        // notify_all, because the thread and the callers of waitUntilDelivered sleep on the same
        // condition; waking just one could pick a waiter and leave the job lying.
        queueChanged.notify_all();
    }

    // [midi-thread]
    void run() {
        std::unique_lock lock(queueMutex);
        for (;;) {
            queueChanged.wait(lock, [&] { return stopping || !queue.empty(); });
            // Stopping is tested before the queue, so jobs still waiting at destruction are
            // dropped.
            if (stopping) return;
            Job job = std::move(queue.front());
            queue.pop_front();
            // Released for the call, since procedures may send or create sources and so come back
            // to enqueue, which takes this mutex.
            lock.unlock();
            perform(job);
            lock.lock();
            // Counted only after perform returns, so a waiter that sees the count knows the
            // procedures have returned too.
            ++delivered;
            queueChanged.notify_all();
        }
    }

    void perform(const Job& job) {
        // For setupChanged the vector is empty and this pointer is not used.
        const auto* list = reinterpret_cast<const MIDIPacketList*>(job.list.data());
        switch (job.kind) {
        case Job::Kind::fromSource: model.deliverFromSource(job.target, list); break;
        case Job::Kind::toDestination: model.deliverTo(job.target, 0, list); break;
        case Job::Kind::setupChanged: model.notifyClients(kMIDIMsgSetupChanged); break;
        }
    }

    // Checks the target and the list on the caller's thread, so errors come back at once, then
    // queues a copy. noErr means queued or nothing to send, not delivered.
    OSStatus send(Job::Kind kind, MIDIObjectModel::ObjectKind targetKind, MIDIObjectRef target,
                  const MIDIPacketList* list, std::size_t byteSize) {
        const MIDIObjectModel::ObjectKind found = model.kindOf(target);
        if (found != targetKind) {
            // A reference that names nothing, or names a client, is no endpoint at all; an input
            // port or the other kind of endpoint is the wrong type. Passing a destination to
            // sendFromSource therefore gives kMIDIWrongEndpointType.
            return found == MIDIObjectModel::ObjectKind::none || found == MIDIObjectModel::ObjectKind::client
                       ? kMIDIUnknownEndpoint
                       : kMIDIWrongEndpointType;
        }
        const std::size_t size = MIDIPacketListByteSize(list, byteSize);
        if (size == 0) return paramErr;
        // An empty list succeeds without a job, so no procedure is called for it and the counters
        // stay as they are.
        if (list->numPackets == 0) return noErr;
        const auto* bytes = reinterpret_cast<const Byte*>(list);
        // Copies just the measured size, not byteSize; the caller may reuse its buffer as soon as
        // this returns.
        enqueue(Job{kind, target, std::vector<Byte>(bytes, bytes + size)});
        return noErr;
    }
};

InProcessMIDISystem::InProcessMIDISystem() : core(std::make_shared<Core>()) {
    // The thread keeps the core alive: a system destroyed on its own MIDI thread (a procedure
    // dropping the last reference) lets the thread end on its own.
    core->thread = std::thread([core = core] { core->run(); });
}

InProcessMIDISystem::~InProcessMIDISystem() {
    {
        std::lock_guard lock(core->queueMutex);
        // Set under the mutex so that run cannot test the condition, miss the change and then go
        // to sleep after the notification.
        core->stopping = true;
    }
    core->queueChanged.notify_all();
    // A thread cannot join itself. Detaching also leaves the std::thread no longer joinable, which
    // its destructor requires when the running thread later drops the last reference to the core.
    if (core->thread.get_id() == std::this_thread::get_id()) core->thread.detach();
    else core->thread.join();
}

// ================================ driving the system

MIDIEndpointRef InProcessMIDISystem::createSource(std::string_view name) {
    const MIDIEndpointRef source = core->model.addSource(name, MIDIObjectModel::noBackendId);
    // Queued after the source is in the model, so a client that lists the sources from its
    // notification finds the new one.
    core->enqueue(Core::Job{Core::Job::Kind::setupChanged, 0, {}});
    return source;
}

OSStatus InProcessMIDISystem::removeSource(MIDIEndpointRef source) {
    const OSStatus status = core->model.removeSource(source);
    if (status == noErr) core->enqueue(Core::Job{Core::Job::Kind::setupChanged, 0, {}});
    return status;
}

OSStatus InProcessMIDISystem::sendFromSource(MIDIEndpointRef source, const MIDIPacketList* list, std::size_t byteSize) {
    // The connected ports are looked up when the job runs: a port connected after this call but
    // before delivery still receives the list.
    return core->send(Core::Job::Kind::fromSource, MIDIObjectModel::ObjectKind::source, source, list, byteSize);
}

OSStatus InProcessMIDISystem::sendToDestination(MIDIEndpointRef destination, const MIDIPacketList* list,
                                                std::size_t byteSize) {
    return core->send(Core::Job::Kind::toDestination, MIDIObjectModel::ObjectKind::destination, destination, list,
                      byteSize);
}

bool InProcessMIDISystem::waitUntilDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(core->queueMutex);
    if (core->thread.get_id() == std::this_thread::get_id()) return false; // would wait for itself
    // Only jobs queued so far count. With queued at 5 and delivered at 3, the wait ends when
    // delivered reaches 5, even if a sixth job has arrived meanwhile.
    const std::uint64_t ticket = core->queued;
    return core->queueChanged.wait_for(lock, timeout, [&] { return core->stopping || core->delivered >= ticket; });
}

void InProcessMIDISystem::setCallHook(CallHook callHook) {
    // An empty function is stored as null, which hook takes as permission for every call.
    auto next = callHook ? std::make_shared<const CallHook>(std::move(callHook)) : nullptr;
    std::lock_guard lock(core->hookMutex);
    core->hook = std::move(next);
}

// Copies the pointer under the lock and calls outside it, so the hook may itself call setCallHook,
// and a hook replaced during its call lives until that call returns.
OSStatus InProcessMIDISystem::hook(MIDICall call) const {
    std::shared_ptr<const CallHook> current;
    {
        std::lock_guard lock(core->hookMutex);
        current = core->hook;
    }
    return current ? (*current)(call) : noErr;
}

// ================================ MIDISystem

OSStatus InProcessMIDISystem::clientCreate(std::string_view name, MIDINotifyProc notifyProc, void* notifyRefCon,
                                           MIDIClientRef* outClient) {
    // A status other than noErr from the hook is returned unchanged and the model is not touched;
    // the calls below follow the same rule.
    if (const OSStatus status = hook(MIDICall::clientCreate); status != noErr) return status;
    return core->model.addClient(name, notifyProc, notifyRefCon, outClient);
}

OSStatus InProcessMIDISystem::clientDispose(MIDIClientRef client) {
    if (const OSStatus status = hook(MIDICall::clientDispose); status != noErr) return status;
    return core->model.removeClient(client, nullptr);
}

OSStatus InProcessMIDISystem::inputPortCreate(MIDIClientRef client, std::string_view portName, MIDIReadProc readProc,
                                              void* refCon, MIDIPortRef* outPort) {
    if (const OSStatus status = hook(MIDICall::inputPortCreate); status != noErr) return status;
    return core->model.addPort(MIDIObjectModel::PortKind::input, client, portName, readProc, refCon,
                               MIDIObjectModel::noBackendId, outPort);
}

OSStatus InProcessMIDISystem::portDispose(MIDIPortRef port) {
    if (const OSStatus status = hook(MIDICall::portDispose); status != noErr) return status;
    // Ports and destinations share one table in the model, so the kind matters: a destination
    // passed here gives kMIDIInvalidPort.
    return core->model.removePort(MIDIObjectModel::PortKind::input, port, nullptr);
}

OSStatus InProcessMIDISystem::destinationCreate(MIDIClientRef client, std::string_view name, MIDIReadProc readProc,
                                                void* refCon, MIDIEndpointRef* outDest) {
    if (const OSStatus status = hook(MIDICall::destinationCreate); status != noErr) return status;
    return core->model.addPort(MIDIObjectModel::PortKind::destination, client, name, readProc, refCon,
                               MIDIObjectModel::noBackendId, outDest);
}

OSStatus InProcessMIDISystem::endpointDispose(MIDIEndpointRef endpoint) {
    if (const OSStatus status = hook(MIDICall::endpointDispose); status != noErr) return status;
    return core->model.removePort(MIDIObjectModel::PortKind::destination, endpoint, nullptr);
}

ItemCount InProcessMIDISystem::numberOfSources() {
    // There is no status to return, so a refusal by the hook looks like a system without sources.
    if (hook(MIDICall::numberOfSources) != noErr) return 0;
    return core->model.sourceCount();
}

MIDIEndpointRef InProcessMIDISystem::source(ItemCount index) {
    if (hook(MIDICall::source) != noErr) return 0;
    return core->model.sourceAt(index);
}

OSStatus InProcessMIDISystem::stringProperty(MIDIObjectRef object, std::string_view propertyID, std::string* value) {
    if (const OSStatus status = hook(MIDICall::stringProperty); status != noErr) return status;
    return core->model.stringProperty(object, propertyID, value);
}

OSStatus InProcessMIDISystem::portConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon) {
    if (const OSStatus status = hook(MIDICall::portConnectSource); status != noErr) return status;
    return core->model.connect(port, source, connRefCon);
}

OSStatus InProcessMIDISystem::portDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) {
    if (const OSStatus status = hook(MIDICall::portDisconnectSource); status != noErr) return status;
    return core->model.disconnect(port, source);
}

std::size_t InProcessMIDISystem::clientCount() { return core->model.clientCount(); }

} // namespace platform
