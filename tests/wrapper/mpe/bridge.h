// What the MPE bridging tests share: a handler wired to a real event list, parameter changes and
// MPE processor as the wrapper wires them, a recording component handler, a mock instrument's
// controller for the MIDI mapping and note expression, and byte-exact expected events.
#pragma once

#include "wrapper/mpehandler.h"
#include "wrapper/mpemapping.h"

#include "hosting/eventlist.h"
#include "hosting/mpeprocessor.h"
#include "hosting/parameterchanges.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/pluginbase.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

namespace Orvanne::Mox {

// Byte for byte, padding and unused payload included.
inline bool operator==(const Event& a, const Event& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline void PrintTo(const Event& e, std::ostream* out) {
    *out << "{offset " << e.sampleOffset << " bus " << e.busIndex << " flags " << e.flags << " type " << e.type << ": ";
    switch (e.type) {
    case Event::noteOnEvent:
        *out << "on ch " << e.noteOn.channel << " pitch " << e.noteOn.pitch << " vel " << e.noteOn.velocity << " id "
             << e.noteOn.noteId;
        break;
    case Event::noteOffEvent:
        *out << "off ch " << e.noteOff.channel << " pitch " << e.noteOff.pitch << " vel " << e.noteOff.velocity
             << " id " << e.noteOff.noteId;
        break;
    case Event::polyPressureEvent:
        *out << "pressure ch " << e.polyPressure.channel << " pitch " << e.polyPressure.pitch << " "
             << e.polyPressure.pressure << " id " << e.polyPressure.noteId;
        break;
    case Event::noteExpressionValueEvent:
        *out << "expression type " << e.noteExpressionValue.noteExpressionType << " id "
             << e.noteExpressionValue.noteId << " value " << e.noteExpressionValue.value;
        break;
    default: *out << "?"; break;
    }
    *out << "}";
}

} // namespace Orvanne::Mox

namespace mpetest {

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::ControllerConfig;
using testsupport::PluginConfig;
using Bytes = std::vector<uint8>;

// ---- Expected events ----

inline Event blank(uint16 type, int32 offset) {
    Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.sampleOffset = offset;
    return e;
}

inline Event noteOn(int16 channel, int16 pitch, float velocity, int32 id, int32 offset = 0) {
    Event e = blank(Event::noteOnEvent, offset);
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = id;
    return e;
}

inline Event noteOff(int16 channel, int16 pitch, float velocity, int32 id, int32 offset = 0) {
    Event e = blank(Event::noteOffEvent, offset);
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = velocity;
    e.noteOff.noteId = id;
    return e;
}

inline Event polyPressure(int16 channel, int16 pitch, float pressure, int32 offset = 0) {
    Event e = blank(Event::polyPressureEvent, offset);
    e.polyPressure.channel = channel;
    e.polyPressure.pitch = pitch;
    e.polyPressure.pressure = pressure;
    e.polyPressure.noteId = -1;
    return e;
}

inline Event expression(uint32 type, int32 id, double value, int32 offset = 0) {
    Event e = blank(Event::noteExpressionValueEvent, offset);
    e.noteExpressionValue.noteExpressionType = type;
    e.noteExpressionValue.noteId = id;
    e.noteExpressionValue.value = value;
    return e;
}

// A plain-route 7-bit value, as the handler computes it (64-bit, then 32-bit float).
inline float plain7(int byte) { return static_cast<float>(byte * (1.0 / 127.0)); }
// The MPE processor's velocity, computed in single precision.
inline float mpeVelocity(int byte) { return static_cast<float>(byte) * (1.0f / 127.0f); }

inline std::vector<Event> operator+(std::vector<Event> first, const std::vector<Event>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// ---- The host side ----

struct Edit {
    ParameterId id = 0;
    ParamValue value = 0;
    bool operator==(const Edit&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Edit& edit) {
    return out << "edit(" << edit.id << ", " << edit.value << ")";
}

// A point found in the output parameter changes.
struct Point {
    ParameterId id = 0;
    int32 offset = 0;
    ParamValue value = 0;
    bool operator==(const Point&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Point& point) {
    return out << "point(" << point.id << " @" << point.offset << " = " << point.value << ")";
}

// Records performEdit into fixed room, so that it may be called on a checked render path; begin
// and end of edit are counted (the bridging sends none).
class RecordingEdits : public IComponentHandler {
public:
    ResultCode queryInterface(const TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return resultNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ResultCode beginEdit(ParameterId) override {
        ++gestures;
        return resultOk;
    }
    ResultCode performEdit(ParameterId id, ParamValue value) override {
        if (count < room.size()) room[count] = {id, value};
        ++count;
        return resultOk;
    }
    ResultCode endEdit(ParameterId) override {
        ++gestures;
        return resultOk;
    }
    ResultCode restartComponent(int32) override { return resultOk; }

    std::vector<Edit> edits() const { return {room.begin(), room.begin() + static_cast<long>(std::min(count, room.size()))}; }
    void clear() { count = 0; }

    std::array<Edit, 4096> room{};
    size_t count = 0;
    int gestures = 0;
};

// A mock plug-in's edit controller, created through its factory.
struct Controller {
    explicit Controller(PluginConfig config, const FUID& controllerClass = testsupport::instrumentControllerClass)
        : plugin(testsupport::MockPlugin::create(std::move(config))) {
        IPtr<FUnknown> module(plugin->makeFactory());
        FUnknownPtr<IPluginFactory> factory(module);
        void* object = nullptr;
        if (factory && factory->createObject(controllerClass.data, IEditController::iid.data, &object) == resultOk)
            controller = IPtr<IEditController>(static_cast<IEditController*>(object));
        midiMapping = FUnknownPtr<IMidiMapping>(controller.get());
    }

    std::shared_ptr<testsupport::MockPlugin> plugin;
    IPtr<IEditController> controller;
    FUnknownPtr<IMidiMapping> midiMapping;
};

// The handler, its Context and the objects it points at, wired as the wrapper wires them (the
// default processor setup: zone channels 1 to 14). No MIDI mapping and no note-expression
// mapping until a test gives them.
struct Bridge {
    explicit Bridge(int32 maxParameters = 16) : changes(maxParameters) {
        context.inputEvents = &events;
        context.outputParamChanges = &changes;
        context.editPerformer = &edits;
        context.mpeProcessor = &processor;
    }

    // One MIDI render event of these bytes at this sample offset.
    void send(std::initializer_list<uint8> bytes, int32 offset = 0) {
        const std::vector<uint8> copy(bytes);
        sendBytes(copy, offset);
    }
    // Exactly sized heap copy, so that any read past the end is caught by the address sanitizer.
    void sendBytes(const std::vector<uint8>& bytes, int32 offset = 0) {
        std::unique_ptr<uint8[]> exact(new uint8[bytes.size()]);
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        handler.handleMIDIEvent(context, exact.get(), static_cast<uint16>(bytes.size()), offset);
    }

    // One MIDI 2.0 channel-voice message (its two words) at this sample offset.
    void send2(uint32 first, uint32 second, int32 offset = 0) { handler.handleMIDI2Message(context, first, second, offset); }

    void setMPE(bool on) { context.enableMPEProcessing.store(on); }

    // The events made since the last takeEvents, emptying the list as the render path does.
    std::vector<Event> takeEvents() {
        std::vector<Event> out;
        for (int32 i = 0; i < events.getEventCount(); ++i) out.push_back(*events.getEventByIndex(i));
        events.clear();
        return out;
    }

    std::vector<Point> points() {
        std::vector<Point> out;
        for (int32 q = 0; q < changes.getParameterCount(); ++q) {
            IParamValueQueue* queue = changes.getParameterData(q);
            for (int32 p = 0; p < queue->getPointCount(); ++p) {
                Point point{queue->getParameterId(), 0, 0};
                queue->getPoint(p, point.offset, point.value);
                out.push_back(point);
            }
        }
        return out;
    }

    EventList events{128};
    ParameterChanges changes;
    RecordingEdits edits;
    MPEHandler handler;
    MPEHandler::Context context;
    MPE::Processor processor{&handler, 16};
};

// The mock instrument's gestures: pressure -> volume (0..1), X -> tuning (-120..120),
// Y -> brightness (0..1).
inline constexpr uint32 pressureSlot = static_cast<uint32>(MPE::Controller::Pressure);
inline constexpr uint32 xSlot = static_cast<uint32>(MPE::Controller::X);
inline constexpr uint32 ySlot = static_cast<uint32>(MPE::Controller::Y);
// Their note-expression types.
inline constexpr uint32 volume = noteExpressionVolume;         // pressure, 0..1
inline constexpr uint32 tuning = noteExpressionTuning;         // X, -120..120
inline constexpr uint32 brightness = noteExpressionBrightness; // Y, 0..1

// The mock instrument's mapping, built as the wrapper builds it after initialising.
inline void mapInstrument(Bridge& bridge) {
    Controller plugin(testsupport::instrumentConfig());
    ASSERT_EQ(rebuildMPEMapping(plugin.controller.get(), bridge.context), true);
}

} // namespace mpetest
