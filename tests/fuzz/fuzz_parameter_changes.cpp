// Fuzzes the parameter changes a plug-in reads and writes during a process call (ParameterChanges
// and its ParameterValueQueues) and the transfer ring that fills and drains them, with an
// arbitrary sequence of calls against a model: queues by identifier in the order first touched,
// each with its points by offset. Checks, after every call:
//   - addParameterData never answers null, gives one queue per identifier and block, at the
//     index the model expects, and the same object as getParameterData at that index;
//   - addPoint keeps each queue's offsets strictly ascending, replaces the value at an offset
//     already there and reports the point's position;
//   - getPoint and getParameterData refuse every index out of range (resultFalse with the
//     out-values untouched, or null);
//   - clearQueue, setMaxParameters (also shrinking below the queues in use, or negative) and the
//     ring's transfers in both directions leave exactly the model's queues and points;
//   - the ring hands changes on in order, holds at most slotCount() - 1, and drops the rest.
// Values are compared bit for bit, so NaN and negative zero must survive unchanged.
#include "hosting/parameterchanges.h"
#include "hosting/parameterchangetransfer.h"
#include "support/fuzzcheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using fuzzsupport::check;

namespace {

struct Point {
    int32 offset;
    ParamValue value;
};

struct QueueModel {
    ParameterId id;
    std::vector<Point> points; // ascending by offset
};

bool sameBits(ParamValue a, ParamValue b) { return std::memcmp(&a, &b, sizeof a) == 0; }

ParameterId identifier(FuzzedDataProvider& in) {
    // A few identifiers come back often; the spare queues' own identifier is one of them.
    static constexpr ParameterId common[] = {0, 1, 2, 100, noParameterId};
    return in.ConsumeBool() ? common[in.ConsumeIntegralInRange<int>(0, 4)] : in.ConsumeIntegral<ParameterId>();
}

int32 offsetNear(FuzzedDataProvider& in, const QueueModel& queue) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegral<int32>();
    case 1: return in.ConsumeBool() ? INT32_MIN : INT32_MAX;
    case 2:
        if (!queue.points.empty()) {
            const Point& near = queue.points[in.ConsumeIntegralInRange<size_t>(0, queue.points.size() - 1)];
            return static_cast<int32>(std::clamp<int64_t>(int64_t{near.offset} + in.ConsumeIntegralInRange<int>(-1, 1),
                                                          INT32_MIN, INT32_MAX));
        }
        [[fallthrough]];
    default: return in.ConsumeIntegralInRange<int32>(-4, 64);
    }
}

ParamValue anyValue(FuzzedDataProvider& in) {
    const uint64_t bits = in.ConsumeBool() ? in.ConsumeIntegral<uint64_t>() : 0x3FE0000000000000ull; // 0.5
    ParamValue value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32 indexAround(FuzzedDataProvider& in, int32 count) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegral<int32>();
    case 1: return count + in.ConsumeIntegralInRange<int>(-1, 1);
    case 2: return -1;
    default: return count > 0 ? in.ConsumeIntegralInRange<int32>(0, count - 1) : 0;
    }
}

class Harness {
public:
    explicit Harness(int32 maxParameters, int32 ringParameters)
        : changes(maxParameters), ring(ringParameters), queueCount(std::max(maxParameters, 0)),
          ringCapacity(ringParameters > 0 ? 2 * ringParameters - 1 : 0) {}

    void step(FuzzedDataProvider& in) {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: addParameterData(identifier(in)); break;
        case 1: addPoint(in); break;
        case 2: getPoint(in); break;
        case 3: {
            const int32 index = indexAround(in, static_cast<int32>(used.size()));
            IParamValueQueue* queue = changes.getParameterData(index);
            const bool inRange = index >= 0 && index < static_cast<int32>(used.size());
            check((queue != nullptr) == inRange, "getParameterData answers exactly the used indices");
            break;
        }
        case 4:
            changes.clearQueue();
            used.clear();
            break;
        case 5: {
            const int32 maximum = in.ConsumeIntegralInRange<int32>(-2, 12);
            changes.setMaxParameters(maximum);
            if (maximum >= 0) {
                queueCount = maximum;
                if (static_cast<int32>(used.size()) > maximum) used.resize(static_cast<size_t>(maximum));
            }
            break;
        }
        case 6: {
            const ParameterChange change{identifier(in), anyValue(in), in.ConsumeIntegral<int32>()};
            const bool room = static_cast<int32>(pending.size()) < ringCapacity;
            check(ring.tryAddChange(change) == room, "the ring takes a change exactly when it has room");
            if (room) pending.push_back(change);
            break;
        }
        case 7: {
            ParameterChange change{7, 0.25, 7};
            const bool any = !pending.empty();
            check(ring.getNextChange(change) == any, "the ring gives a change exactly when one is pending");
            if (any) {
                const ParameterChange& expected = pending.front();
                check(change.id == expected.id && sameBits(change.value, expected.value) &&
                          change.sampleOffset == expected.sampleOffset,
                      "the ring gives changes in order");
                pending.pop_front();
            } else {
                check(change.id == 7 && change.sampleOffset == 7, "an empty ring leaves the change untouched");
            }
            break;
        }
        case 8:
            ring.transferChangesTo(changes);
            for (const ParameterChange& change : pending) modelPoint(modelQueue(change.id), change.sampleOffset, change.value);
            pending.clear();
            break;
        case 9:
            ring.transferChangesFrom(changes);
            for (const QueueModel& queue : used)
                for (const Point& point : queue.points)
                    if (static_cast<int32>(pending.size()) < ringCapacity) pending.push_back({queue.id, point.value, point.offset});
            break;
        }
        verify();
    }

private:
    // The model's queue for id, made at the end when the block has none yet.
    size_t modelQueue(ParameterId id) {
        auto found = std::find_if(used.begin(), used.end(), [id](const QueueModel& q) { return q.id == id; });
        if (found == used.end()) {
            used.push_back({id, {}});
            queueCount = std::max(queueCount, static_cast<int32>(used.size()));
            found = used.end() - 1;
        }
        return static_cast<size_t>(found - used.begin());
    }

    // The model's point at offset, added or replaced; answers its position.
    int32 modelPoint(size_t queueIndex, int32 offset, ParamValue value) {
        std::vector<Point>& points = used[queueIndex].points;
        const auto at = std::lower_bound(points.begin(), points.end(), offset, [](const Point& p, int32 o) { return p.offset < o; });
        const auto position = static_cast<int32>(at - points.begin());
        if (at != points.end() && at->offset == offset)
            at->value = value;
        else
            points.insert(at, Point{offset, value});
        return position;
    }

    // The model's index for id, after addParameterData(id) has answered it.
    size_t addParameterData(ParameterId id) {
        int32 index = -1;
        IParamValueQueue* queue = changes.addParameterData(id, index);
        check(queue != nullptr, "addParameterData never answers null");
        const size_t expected = modelQueue(id);
        check(index == static_cast<int32>(expected), "addParameterData answers the queue's index", index);
        check(changes.getParameterData(index) == queue, "the index leads to the same queue");
        check(queue->getParameterId() == id, "the queue is the identifier's");
        return expected;
    }

    void addPointTo(size_t queueIndex, int32 offset, ParamValue value) {
        IParamValueQueue* queue = changes.getParameterData(static_cast<int32>(queueIndex));
        int32 index = -1;
        check(queue->addPoint(offset, value, index) == resultOk, "addPoint succeeds");
        check(index == modelPoint(queueIndex, offset, value), "addPoint answers the point's position", index);
    }

    void addPoint(FuzzedDataProvider& in) {
        if (used.empty()) return;
        const size_t queueIndex = in.ConsumeIntegralInRange<size_t>(0, used.size() - 1);
        addPointTo(queueIndex, offsetNear(in, used[queueIndex]), anyValue(in));
    }

    void getPoint(FuzzedDataProvider& in) {
        if (used.empty()) return;
        const size_t queueIndex = in.ConsumeIntegralInRange<size_t>(0, used.size() - 1);
        const QueueModel& model = used[queueIndex];
        IParamValueQueue* queue = changes.getParameterData(static_cast<int32>(queueIndex));
        const int32 index = indexAround(in, static_cast<int32>(model.points.size()));
        int32 offset = 12345;
        ParamValue value = 0.125;
        const bool inRange = index >= 0 && index < static_cast<int32>(model.points.size());
        check(queue->getPoint(index, offset, value) == (inRange ? resultOk : resultFalse),
              "getPoint answers exactly the points there are");
        if (inRange)
            check(offset == model.points[static_cast<size_t>(index)].offset &&
                      sameBits(value, model.points[static_cast<size_t>(index)].value),
                  "getPoint gives the point");
        else
            check(offset == 12345 && value == 0.125, "a refused getPoint leaves its outputs");
    }

    void verify() {
        check(changes.getParameterCount() == static_cast<int32>(used.size()), "the used queues are the model's",
              changes.getParameterCount());
        check(changes.queueCount() == queueCount, "as many queues as the model holds", changes.queueCount());
        for (size_t i = 0; i < used.size(); ++i) {
            IParamValueQueue* queue = changes.getParameterData(static_cast<int32>(i));
            check(queue != nullptr && queue->getParameterId() == used[i].id, "each used queue has its identifier");
            check(queue->getPointCount() == static_cast<int32>(used[i].points.size()), "each queue holds its points");
            int32 previous = INT32_MIN;
            for (int32 p = 0; p < queue->getPointCount(); ++p) {
                int32 offset = 0;
                ParamValue value = 0;
                check(queue->getPoint(p, offset, value) == resultOk, "every point can be read");
                check(p == 0 || offset > previous, "offsets ascend strictly");
                const Point& expected = used[i].points[static_cast<size_t>(p)];
                check(offset == expected.offset && sameBits(value, expected.value), "each point is the model's");
                previous = offset;
            }
        }
    }

    ParameterChanges changes;
    ParameterChangeTransfer ring;
    std::vector<QueueModel> used;
    int32 queueCount;
    int32 ringCapacity;
    std::deque<ParameterChange> pending;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Harness harness(in.ConsumeIntegralInRange<int32>(-1, 6), in.ConsumeIntegralInRange<int32>(-1, 4));
    while (in.remaining_bytes() > 0) harness.step(in);
    return 0;
}
