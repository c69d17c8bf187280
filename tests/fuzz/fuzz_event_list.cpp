// Fuzzes the event list a plug-in reads its input events from and writes its output events into,
// through its interface (IEventList), with an arbitrary sequence of adds, gets, empties and
// resizes against a model list of 48-byte records. Checks, after every call:
//   - addEvent succeeds exactly while the list holds fewer events than its capacity (none for a
//     capacity of 0 or less), and a full list drops the event;
//   - getEvent and getEventByIndex answer exactly the indices below the count; a refused getEvent
//     leaves the caller's record untouched;
//   - records come back byte for byte, padding and unused payload included;
//   - setMaxSize empties the list and takes the new capacity.
#include "hosting/eventlist.h"
#include "support/fuzzcheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using fuzzsupport::check;

namespace {

using Record = std::array<uint8_t, sizeof(Event)>;

int32 indexAround(FuzzedDataProvider& in, int32 count) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegral<int32>();
    case 1: return count + in.ConsumeIntegralInRange<int>(-1, 1);
    case 2: return in.ConsumeBool() ? INT32_MIN : -1;
    default: return count > 0 ? in.ConsumeIntegralInRange<int32>(0, count - 1) : 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int32 capacity = in.ConsumeIntegralInRange<int32>(-3, 40);
    EventList list(capacity);
    IEventList& face = list;
    std::vector<Record> model;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            Record bytes{};
            const std::vector<uint8_t> given = in.ConsumeBytes<uint8_t>(bytes.size());
            if (!given.empty()) std::memcpy(bytes.data(), given.data(), given.size());
            Event event;
            std::memcpy(&event, bytes.data(), sizeof event);
            const bool room = static_cast<int32>(model.size()) < capacity;
            check(face.addEvent(event) == (room ? resultOk : resultFalse), "addEvent succeeds exactly while there is room");
            if (room) model.push_back(bytes);
            break;
        }
        case 1: {
            const int32 index = indexAround(in, static_cast<int32>(model.size()));
            Event event;
            std::memset(&event, 0xA5, sizeof event);
            const bool inRange = index >= 0 && index < static_cast<int32>(model.size());
            check(face.getEvent(index, event) == (inRange ? resultOk : resultFalse), "getEvent answers exactly the held events");
            Record expected;
            expected.fill(0xA5);
            if (inRange) expected = model[static_cast<size_t>(index)];
            check(std::memcmp(&event, expected.data(), sizeof event) == 0, "getEvent copies the record or leaves it");
            const Event* stored = list.getEventByIndex(index);
            check((stored != nullptr) == inRange, "getEventByIndex answers exactly the held events");
            if (stored) check(std::memcmp(stored, expected.data(), sizeof *stored) == 0, "the stored record is the one added");
            break;
        }
        case 2:
            list.clear();
            model.clear();
            break;
        case 3:
            capacity = in.ConsumeIntegralInRange<int32>(-3, 40);
            list.setMaxSize(capacity);
            model.clear();
            break;
        case 4: check(face.getEventCount() == static_cast<int32>(model.size()), "the count is the model's"); break;
        }
        check(list.fillCount >= 0 && list.fillCount <= std::max(list.maxSize, 0), "the count stays within the capacity");
    }
    return 0;
}
