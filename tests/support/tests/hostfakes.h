// Minimal host-side objects for the mock plug-ins' own tests: a byte stream, a component handler,
// a plug frame, a host context, and fixed parameter changes and event lists.
//
// Each counts references without ever destroying itself (they live on the test's stack), so a test
// can check that the mocks gave back every reference they took: count() back to 1.
#pragma once

#include "orvanne/bstream.h"
#include "orvanne/funknown.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/events.h"
#include "orvanne/mox/parameterchanges.h"
#include "orvanne/plugview.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace hostfakes {

using namespace Orvanne;
using namespace Orvanne::Mox;

// The FUnknown part of every fake: one interface, a count that never destroys.
template <class Interface>
class Fake : public Interface {
public:
    // Knows FUnknown and the one interface it is built on; other ids set the result to null. The
    // caller has to pass a valid obj.
    ResultCode queryInterface(const TUID iid, void** obj) override {
        if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, Interface::iid.data))
            return answerInterface(static_cast<Interface*>(this), obj);
        *obj = nullptr;
        return resultNoInterface;
    }
    uint32 addRef() override { return static_cast<uint32>(++references); }
    // Reaching zero has no effect. One release too many shows in count() as a value below the
    // expected one, even a negative one.
    uint32 release() override { return static_cast<uint32>(--references); }
    int32 count() const { return references; }

private:
    // Starts at 1 for the test's own hold. It is a plain integer, so a fake must not be referenced
    // from two threads at once.
    int32 references = 1;
};

// Reading, writing and seeking share one position, kept between 0 and the size of the content.
// After a write it stands behind the new bytes, so reading them back needs a seek first.
class MemoryStream final : public Fake<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> content) : bytes(std::move(content)) {}

    ResultCode read(void* destination, int32 byteCount, int32* bytesRead) override {
        const int64 available = static_cast<int64>(bytes.size()) - position;
        // A short read is a success: with 8 bytes and position 6, a request for 4 gives 2, and at
        // the end it gives 0. A negative request counts as 0. Callers have to look at bytesRead.
        const int32 n = static_cast<int32>(std::clamp<int64>(available, 0, std::max(byteCount, 0)));
        if (n > 0) std::memcpy(destination, bytes.data() + position, static_cast<std::size_t>(n));
        position += n;
        if (bytesRead) *bytesRead = n;
        return resultOk;
    }
    ResultCode write(void* source, int32 byteCount, int32* bytesWritten) override {
        if (byteCount < 0) return resultInvalidArgument;
        const auto* data = static_cast<const std::uint8_t*>(source);
        // Overwrites from the position on and grows the content when needed: 6 bytes, position 4
        // and a write of 4 give 8 bytes. The outer max keeps a write in the middle from cutting
        // off the rest.
        bytes.resize(std::max(bytes.size(), static_cast<std::size_t>(position + byteCount)));
        std::copy(data, data + byteCount, bytes.begin() + position);
        position += byteCount;
        if (bytesWritten) *bytesWritten = byteCount;
        return resultOk;
    }
    ResultCode seek(int64 offset, int32 mode, int64* newPosition) override {
        // A mode other than start or current counts from the end.
        const int64 base = mode == seekFromStart ? 0 : mode == seekFromCurrent ? position : static_cast<int64>(bytes.size());
        // A target outside the content is moved to the nearest end instead of failing: seeking to
        // 10 in 6 bytes lands on 6. This also means a later write cannot leave a gap.
        position = std::clamp<int64>(base + offset, 0, static_cast<int64>(bytes.size()));
        if (newPosition) *newPosition = position;
        return resultOk;
    }
    ResultCode tell(int64* where) override {
        if (where) *where = position;
        return resultOk;
    }

    std::vector<std::uint8_t> bytes;
    int64 position = 0;
};

struct Edit {
    char kind; // 'b' begin, 'p' perform, 'e' end
    ParameterId id;
    // Stays 0 for begin and end. Comparison is exact, so a test has to expect the very value that
    // was passed.
    ParamValue value;
    bool operator==(const Edit&) const = default;
};

// Begin, perform and end go into one list, so a test can check their order. Restarts are kept
// apart, and their order relative to edits is not recorded.
class Handler final : public Fake<IComponentHandler> {
public:
    ResultCode beginEdit(ParameterId id) override {
        edits.push_back({'b', id, 0});
        return resultOk;
    }
    ResultCode performEdit(ParameterId id, ParamValue value) override {
        edits.push_back({'p', id, value});
        return resultOk;
    }
    ResultCode endEdit(ParameterId id) override {
        edits.push_back({'e', id, 0});
        return resultOk;
    }
    ResultCode restartComponent(int32 flags) override {
        restarts.push_back(flags);
        return resultOk;
    }
    std::vector<Edit> edits;
    std::vector<int32> restarts;
};

// Accepts a resize without carrying it out: it does not call applySize() on the view, so a test
// that wants the full exchange makes that call itself. Entries at the same index in both lists
// belong to one request.
class Frame final : public Fake<IPlugFrame> {
public:
    ResultCode resizeView(IPlugView* view, ViewRect* newSize) override {
        requests.push_back(*newSize);
        views.push_back(view);
        return resultOk;
    }
    std::vector<ViewRect> requests;
    std::vector<IPlugView*> views;
};

// A host context: the mocks only keep it.
class Context final : public Fake<IPluginFactory> {
public:
    ResultCode describeFactory(FactoryInfoRecord&) override { return resultNotImplemented; }
    int32 classCount() override { return 0; }
    ResultCode describeClass(int32, ClassInfoBasicRecord&) override { return resultNotImplemented; }
    ResultCode createObject(const TUID, const TUID, void**) override { return resultNotImplemented; }
};

class Queue final : public Fake<IParamValueQueue> {
public:
    ParameterId getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(points.size()); }
    ResultCode getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return resultInvalidArgument;
        sampleOffset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return resultOk;
    }
    ResultCode addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        // Taken before the append, so it is the new point's own index. Points stay in the order
        // they were added, not sorted by sample offset.
        index = getPointCount();
        points.emplace_back(sampleOffset, value);
        return resultOk;
    }
    ParameterId id = 0;
    std::vector<std::pair<int32, ParamValue>> points;
};

class Changes final : public Fake<IParameterChanges> {
public:
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 index) override {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<std::size_t>(index)] : nullptr;
    }
    // Adding through the interface is refused; a test fills the list of queues directly.
    IParamValueQueue* addParameterData(const ParameterId&, int32&) override { return nullptr; }
    // Plain pointers that are not owned, so the queues have to outlive this object.
    std::vector<Queue*> queues;
};

class Events final : public Fake<IEventList> {
public:
    int32 getEventCount() override { return static_cast<int32>(events.size()); }
    ResultCode getEvent(int32 index, Event& e) override {
        // An index out of range gives resultFalse here, whereas Queue::getPoint() gives
        // resultInvalidArgument.
        if (index < 0 || index >= getEventCount()) return resultFalse;
        e = events[static_cast<std::size_t>(index)];
        return resultOk;
    }
    ResultCode addEvent(Event& e) override {
        events.push_back(e);
        return resultOk;
    }
    std::vector<Event> events;
};

} // namespace hostfakes
