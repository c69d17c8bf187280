// The ALSA sequencer as MIDI system. One sequencer client per process:
//
//   MIDI clients        share it; each client's name becomes the sequencer client's name
//   input ports         write-capable ports of ours; connecting a source subscribes the port to it
//   virtual destinations  write-capable ports that others may also subscribe to
//   sources             the other clients' ports that can be read and subscribed to, except
//                       no-export ports and the system client
//   setup changes       a hidden port of ours subscribed to the system's announcement port:
//                       another client's client or port start, exit or change re-reads the
//                       sources and notifies every client
//
// The MIDI thread polls the sequencer, decodes what arrives and delivers it. Every ALSA call is
// made under one lock, none of them during a delivery.
#include "alsasequencermidisystem.h"

#include "midiobjectmodel.h"
#include "platform/alsamidieventdecoder.h"
#include "platform/nslog.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// alsa/error.h declares this outside its extern "C" block; declared here with the C linkage the
// library gives it.
namespace alsalocal {
extern "C" snd_local_error_handler_t snd_lib_error_set_local(snd_local_error_handler_t func);
}

namespace platform {

namespace {

// Takes ALSA's error reports and drops them. The calls still answer their negative error codes,
// which is what the code here acts on.
void ignoreALSAError(const char*, int, const char*, int, const char*, va_list) {}

// ALSA prints its errors to standard error; ours are log lines. Silences it on this thread for
// the scope.
class QuietALSAErrors {
public:
    // Setting the handler answers the one it replaces, so nested scopes unwind correctly. The
    // handler belongs to the calling thread: an instance on one thread does nothing for another,
    // which is why run() has its own.
    QuietALSAErrors() : previous(alsalocal::snd_lib_error_set_local(ignoreALSAError)) {}
    ~QuietALSAErrors() { alsalocal::snd_lib_error_set_local(previous); }
    QuietALSAErrors(const QuietALSAErrors&) = delete;
    QuietALSAErrors& operator=(const QuietALSAErrors&) = delete;

private:
    snd_local_error_handler_t previous;
};

// A sequencer address as the backend number of a source.
int addressId(int client, int port) { return client << 8 | port; }
// Undoes addressId: client 20, port 3 packs to 20 * 256 + 3 = 5123, and 5123 >> 8 is 20 again,
// 5123 & 0xff is 3. It relies on port numbers fitting in 8 bits.
int clientOf(int id) { return id >> 8; }
int portOf(int id) { return id & 0xff; }

// Reads the steady clock in nanoseconds, the time base that MIDITimeStamp is defined in.
MIDITimeStamp now() {
    return static_cast<MIDITimeStamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Picks the announcements after which the source list may differ. Others that reach the
// announcement port, such as those about subscriptions, answer false, so connecting a source
// causes no re-read.
bool changesSetup(int type) {
    switch (type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE: return true;
    default: return false;
    }
}

// What the MIDI thread and the system object share, and what both keep alive. The sequencer, the
// port numbers and the eventfd are set up before the thread starts and stay the same afterwards,
// so the numbers are read without a lock.
struct Core {
    snd_seq_t* seq = nullptr;
    int ownClient = -1;
    int announcePort = -1;
    int wake = -1;         // an eventfd: written once to end the MIDI thread
    // Released before the model is called: a read or notification procedure run by the model may
    // call back into the system, which takes this mutex again, and it is not recursive.
    std::mutex alsaMutex;  // one ALSA call at a time
    MIDIObjectModel model;
    std::thread thread;

    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    // Runs for a half-opened core too, hence the checks on seq and wake. The thread must have been
    // joined or detached by then, since destroying a joinable std::thread ends the process.
    ~Core() {
        if (seq) snd_seq_close(seq);
        if (wake >= 0) ::close(wake);
    }

    // [any-thread; midi-thread after the start] Brings the model's sources up to the sequencer's
    // ports: gone ones removed, new ones appended, the others kept in their places.
    void refreshSources() {
        // Collected under the ALSA lock and compared with the model after its release, so the two
        // are not held together.
        std::vector<std::pair<int, std::string>> found;
        {
            std::lock_guard lock(alsaMutex);
            snd_seq_client_info_t* clientInfo;
            snd_seq_port_info_t* portInfo;
            snd_seq_client_info_alloca(&clientInfo);
            snd_seq_port_info_alloca(&portInfo);
            // The query answers the next client above the number given, so -1 starts at the lowest
            // one. The port query below works the same way and is set back to -1 for every client.
            snd_seq_client_info_set_client(clientInfo, -1);
            while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
                const int client = snd_seq_client_info_get_client(clientInfo);
                if (client == SND_SEQ_CLIENT_SYSTEM || client == ownClient) continue;
                snd_seq_port_info_set_client(portInfo, client);
                snd_seq_port_info_set_port(portInfo, -1);
                while (snd_seq_query_next_port(seq, portInfo) >= 0) {
                    const unsigned capability = snd_seq_port_info_get_capability(portInfo);
                    constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                    // Both bits are needed: a port that can be read but not subscribed to could
                    // not be connected by portConnectSource.
                    if ((capability & readable) != readable || (capability & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                    // The name is copied into a string here because the next query overwrites
                    // portInfo.
                    found.emplace_back(addressId(client, snd_seq_port_info_get_port(portInfo)),
                                       snd_seq_port_info_get_name(portInfo));
                }
            }
        }
        const std::vector<int> known = model.sourceBackendIds();
        // Walks a copy of the ids, so removing sources does not disturb the loop. With 5123 and
        // 6144 known and 6144 and 7168 found, 5123 is removed, 6144 keeps its place and 7168 is
        // appended.
        for (const int id : known) {
            if (std::none_of(found.begin(), found.end(), [&](const auto& port) { return port.first == id; }))
                model.removeSource(model.sourceWithBackendId(id));
        }
        for (const auto& [id, name] : found)
            if (std::find(known.begin(), known.end(), id) == known.end()) model.addSource(name, id);
    }

    // [midi-thread]
    void run() {
        QuietALSAErrors quiet;
        ALSAMIDIEventDecoder decoder;
        MIDIPacketListBuffer packets;
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(alsaMutex);
            const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
            fds.resize(static_cast<std::size_t>(std::max(count, 0)));
            snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
        }
        // The wake descriptor goes last: the checks below find it with fds.back(), and the loop
        // over the sequencer's descriptors stops one short of it.
        fds.push_back(pollfd{wake, POLLIN, 0});
        for (;;) {
            // Waits without the ALSA lock, so that other threads can create and connect ports
            // while no events arrive.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                NSLog("MIDI: waiting for the ALSA sequencer failed (errno %d); MIDI input ends", errno);
                return;
            }
            // Checked ahead of the sequencer's input, so a system being destroyed ends the thread
            // even when events are waiting; those are not delivered.
            if (fds.back().revents != 0) return;
            for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
                if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    NSLog("MIDI: the ALSA sequencer closed its connection; MIDI input ends");
                    return;
                }
            }
            // Reads until nothing is left before polling again. ALSA fetches several events at
            // once into a buffer of its own, and poll would not report the ones already sitting
            // there.
            for (;;) {
                snd_seq_event_t* event = nullptr;
                int result;
                {
                    std::lock_guard lock(alsaMutex);
                    // The event lies in ALSA's input buffer and holds until the next input call.
                    // This thread alone makes that call, so handle can use the event after the
                    // lock is released.
                    result = snd_seq_event_input(seq, &event);
                }
                if (result == -ENOSPC) {
                    NSLog("MIDI: the ALSA sequencer's input overflowed; events were lost");
                    continue;
                }
                if (result < 0) break; // -EAGAIN: nothing more for now
                if (event) handle(*event, decoder, packets);
            }
        }
    }

    // [midi-thread]
    void handle(const snd_seq_event_t& event, ALSAMIDIEventDecoder& decoder, MIDIPacketListBuffer& packets) {
        // Events are told apart by the port of ours they were sent to: announcements refresh the
        // sources, the rest is MIDI for an input port or a destination.
        if (event.dest.port == announcePort) {
            // Our own ports' comings and goings are no change of the sources.
            if (!changesSetup(event.type) || event.data.addr.client == ownClient) return;
            // The model is brought up to date first, so that a client counting sources from its
            // notification procedure sees the new list.
            refreshSources();
            model.notifyClients(kMIDIMsgSetupChanged);
            return;
        }
        // Events may still be queued for a port that has since been disposed of; with no object
        // left for it, they are dropped.
        const MIDIObjectRef target = model.objectWithBackendId(event.dest.port, false);
        if (target == 0) return;
        const std::span<const Byte> bytes = decoder.decode(event);
        if (bytes.empty()) return;
        packets.clear();
        // Taken once, so that all packets cut from one event carry the same time.
        const MIDITimeStamp time = now();
        // Cuts a long message into pieces a packet can hold: 70000 bytes become one packet of
        // 65535 and one of 4465. The length therefore stays within the limit above which add
        // refuses.
        for (std::size_t at = 0; at < bytes.size(); at += kMIDIPacketMaxLength)
            packets.add(time, std::min(kMIDIPacketMaxLength, bytes.size() - at), bytes.data() + at);
        const MIDIEndpointRef source = model.sourceWithBackendId(addressId(event.source.client, event.source.port));
        model.deliverTo(target, source, packets.list());
    }
};

// Carries out the operations on both the model and the sequencer, in an order that keeps them in
// step. Creating and connecting go to ALSA first and are undone there if the model then refuses;
// disposing and disconnecting leave the model first, so that events still arriving find no
// receiver.
class ALSASequencerMIDISystem final : public MIDISystem {
public:
    // Expects a core that is completely opened, because the thread starts using the sequencer and
    // the eventfd at once.
    explicit ALSASequencerMIDISystem(std::shared_ptr<Core> opened) : core(std::move(opened)) {
        // The thread keeps the core alive, so that a system destroyed on its own MIDI thread
        // lets the thread end on its own.
        core->thread = std::thread([core = core] { core->run(); });
    }

    ~ALSASequencerMIDISystem() override {
        // An eventfd takes writes of exactly 8 bytes. Its counter starts at 0, so this single
        // write cannot find it full; it makes the descriptor readable and ends the poll in run().
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(core->wake, &one, sizeof one);
        // A thread cannot join itself, which would happen when the last reference to the system is
        // dropped inside a procedure it is delivering to.
        if (core->thread.get_id() == std::this_thread::get_id()) core->thread.detach();
        else core->thread.join();
    }

    OSStatus clientCreate(std::string_view name, MIDINotifyProc notifyProc, void* notifyRefCon,
                          MIDIClientRef* outClient) override {
        const OSStatus status = core->model.addClient(name, notifyProc, notifyRefCon, outClient);
        if (status == noErr) {
            QuietALSAErrors quiet;
            std::lock_guard lock(core->alsaMutex);
            // The string copy supplies the terminating zero that a string_view need not have. The
            // result is not checked: the client exists whether or not the rename succeeds.
            snd_seq_set_client_name(core->seq, std::string(name).c_str());
        }
        return status;
    }

    OSStatus clientDispose(MIDIClientRef client) override {
        std::vector<int> ports;
        // Gathers the sequencer ports that belonged to the client, for deletion once the model has
        // let go of them. With an empty list deletePorts deletes nothing.
        const OSStatus status = core->model.removeClient(client, &ports);
        deletePorts(ports);
        return status;
    }

    OSStatus inputPortCreate(MIDIClientRef client, std::string_view portName, MIDIReadProc readProc, void* refCon,
                             MIDIPortRef* outPort) override {
        // Without the SUBS_WRITE capability other programs cannot subscribe to the port; its
        // subscriptions are made by this client itself, in portConnectSource.
        return createPort(MIDIObjectModel::PortKind::input, SND_SEQ_PORT_CAP_WRITE, client, portName, readProc, refCon,
                          outPort);
    }

    OSStatus portDispose(MIDIPortRef port) override { return disposePort(MIDIObjectModel::PortKind::input, port); }

    OSStatus destinationCreate(MIDIClientRef client, std::string_view name, MIDIReadProc readProc, void* refCon,
                               MIDIEndpointRef* outDest) override {
        return createPort(MIDIObjectModel::PortKind::destination, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                          client, name, readProc, refCon, outDest);
    }

    OSStatus endpointDispose(MIDIEndpointRef endpoint) override {
        return disposePort(MIDIObjectModel::PortKind::destination, endpoint);
    }

    ItemCount numberOfSources() override { return core->model.sourceCount(); }

    MIDIEndpointRef source(ItemCount index) override { return core->model.sourceAt(index); }

    OSStatus stringProperty(MIDIObjectRef object, std::string_view propertyID, std::string* value) override {
        return core->model.stringProperty(object, propertyID, value);
    }

    OSStatus portConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon) override {
        MIDIObjectModel& model = core->model;
        if (const OSStatus status = model.checkConnection(port, source); status != noErr) return status;
        // A repeated connection needs no second ALSA subscription, so the model alone answers it.
        if (model.isConnected(port, source)) return model.connect(port, source, connRefCon);
        const int portId = model.backendIdOf(port);
        const int sourceId = model.backendIdOf(source);
        int result;
        {
            QuietALSAErrors quiet;
            std::lock_guard lock(core->alsaMutex);
            // Subscribes our port to the source's address: source id 5123 means client 20, port 3.
            result = snd_seq_connect_from(core->seq, portId, clientOf(sourceId), portOf(sourceId));
        }
        if (result < 0 && result != -EBUSY) return kMIDIUnknownError; // EBUSY: subscribed already
        const OSStatus status = model.connect(port, source, connRefCon);
        if (status != noErr) disconnectALSA(portId, sourceId); // the port or the source went meanwhile
        return status;
    }

    OSStatus portDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) override {
        // Both numbers are read before the disconnect, as another thread may remove the port or
        // the source right after it.
        const int portId = core->model.backendIdOf(port);
        const int sourceId = core->model.backendIdOf(source);
        const OSStatus status = core->model.disconnect(port, source);
        if (status == noErr) disconnectALSA(portId, sourceId);
        return status;
    }

    std::size_t clientCount() override { return core->model.clientCount(); }

private:
    OSStatus createPort(MIDIObjectModel::PortKind kind, unsigned capability, MIDIClientRef client,
                        std::string_view name, MIDIReadProc readProc, void* refCon, MIDIObjectRef* outPort) {
        if (!outPort || !readProc) return paramErr;
        // Turns away a bad client before a sequencer port is made for it. The client may still go
        // before addPort, whose status is therefore checked as well.
        if (!core->model.isClient(client)) return kMIDIInvalidClient;
        int port;
        {
            QuietALSAErrors quiet;
            std::lock_guard lock(core->alsaMutex);
            port = snd_seq_create_simple_port(core->seq, std::string(name).c_str(), capability,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        }
        if (port < 0) return kMIDIUnknownError;
        const OSStatus status = core->model.addPort(kind, client, name, readProc, refCon, port, outPort);
        if (status != noErr) deletePorts({port}); // the client went meanwhile
        return status;
    }

    OSStatus disposePort(MIDIObjectModel::PortKind kind, MIDIObjectRef port) {
        int id = MIDIObjectModel::noBackendId;
        const OSStatus status = core->model.removePort(kind, port, &id);
        if (status == noErr && id != MIDIObjectModel::noBackendId) deletePorts({id});
        return status;
    }

    void deletePorts(const std::vector<int>& ports) {
        QuietALSAErrors quiet;
        std::lock_guard lock(core->alsaMutex);
        // Deleting a port also ends the sequencer's subscriptions to it, so disposing of a
        // connected port needs no disconnectALSA first.
        for (const int port : ports) snd_seq_delete_simple_port(core->seq, port);
    }

    void disconnectALSA(int portId, int sourceId) {
        // Without a backend number there is no address to take apart with clientOf and portOf.
        if (portId == MIDIObjectModel::noBackendId || sourceId == MIDIObjectModel::noBackendId) return;
        QuietALSAErrors quiet;
        std::lock_guard lock(core->alsaMutex);
        snd_seq_disconnect_from(core->seq, portId, clientOf(sourceId), portOf(sourceId));
    }

    std::shared_ptr<Core> core;
};

} // namespace

// Builds the core step by step and answers null, with the failed call and ALSA's text in reason,
// when a step fails. The core's destructor then closes whatever was already opened.
std::shared_ptr<MIDISystem> openALSASequencerMIDISystem(std::string_view clientName, std::string* reason) {
    QuietALSAErrors quiet;
    auto core = std::make_shared<Core>();
    const auto fail = [&](const char* call, int error) -> std::shared_ptr<MIDISystem> {
        if (reason) *reason = std::string(call) + ": " + snd_strerror(error);
        return nullptr;
    };
    // Non-blocking mode lets the input loop in run() end with -EAGAIN; a blocking read would hold
    // the ALSA lock while waiting.
    if (const int error = snd_seq_open(&core->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); error < 0) {
        // Keeps the core's destructor from closing a sequencer that never opened.
        core->seq = nullptr;
        return fail("snd_seq_open", error);
    }
    snd_seq_set_client_name(core->seq, std::string(clientName).c_str());
    core->ownClient = snd_seq_client_id(core->seq);
    core->announcePort = snd_seq_create_simple_port(core->seq, "announcements",
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                    SND_SEQ_PORT_TYPE_APPLICATION);
    if (core->announcePort < 0) return fail("snd_seq_create_simple_port", core->announcePort);
    if (const int error = snd_seq_connect_from(core->seq, core->announcePort, SND_SEQ_CLIENT_SYSTEM,
                                               SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        error < 0)
        return fail("snd_seq_connect_from", error);
    core->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // eventfd reports through errno; negated, it has the form of ALSA's error codes that fail
    // expects.
    if (core->wake < 0) return fail("eventfd", -errno);
    // Comes after the subscription to announcements: a port that appears during this first read is
    // also announced, and the thread picks it up later. It comes before the thread starts, so the
    // sources are listed from the first call on.
    core->refreshSources();
    return std::make_shared<ALSASequencerMIDISystem>(std::move(core));
}

} // namespace platform
