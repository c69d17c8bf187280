// Drives a byte-buffer stream (read-only or writable) with an arbitrary sequence of read, write,
// seek and tell calls, and cuts of the shared buffer by its other holder, against a model byte
// vector. Checks: results and out-values agree with the model, reads return only bytes that are
// there, the position stays within 0..length, and destruction leaves the bytes before the final
// position.
#include "hosting/nsdataibstream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// Aborts with a message: libFuzzer records the input that got here.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The operation draw uses end as its exclusive bound, so a new operation must be added before it
// to be reachable.
enum class Op : uint8_t { read, write, seek, tell, cut, end };

// Counts and offsets near the edges matter most; draw them from there as well as at random.
int32 interestingCount(FuzzedDataProvider& in, int64 remaining) {
    // Draws 3, 4 and 5 all land in the default, so half the counts are small ones from -4 to 64.
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return in.ConsumeIntegral<int32>();
    // The sum is made in 64 bits and clamped before the cast, so the narrowing cannot change its
    // value. After a cut, remaining may be negative.
    case 1: return static_cast<int32>(std::clamp<int64>(remaining + in.ConsumeIntegralInRange<int>(-2, 2), INT32_MIN, INT32_MAX));
    case 2: return in.ConsumeBool() ? INT32_MAX : INT32_MIN;
    default: return in.ConsumeIntegralInRange<int32>(-4, 64);
    }
}

int64 interestingOffset(FuzzedDataProvider& in, int64 length, int64 position) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return in.ConsumeIntegral<int64>();
    case 1: return length + in.ConsumeIntegralInRange<int>(-2, 2);
    // Aimed at seekFromEnd: with length 10, an offset of -10 targets 0 and is accepted, while -11
    // targets -1 and is refused. The next case does the same for seekFromCurrent.
    case 2: return -length + in.ConsumeIntegralInRange<int>(-2, 2);
    case 3: return -position + in.ConsumeIntegralInRange<int>(-2, 2);
    case 4: return in.ConsumeBool() ? INT64_MAX : INT64_MIN;
    default: return in.ConsumeIntegralInRange<int64>(-70, 70);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The order of these draws gives an input its meaning: adding or moving one changes what saved
    // corpus inputs do.
    const bool writable = in.ConsumeBool();
    std::vector<uint8_t> model = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));

    // The harness keeps its own reference, so it can cut the buffer during the run and still
    // inspect it after the stream is gone.
    std::shared_ptr<platform::NSMutableData> growable = platform::NSMutableData::dataWithBytes(model.data(), model.size());
    std::shared_ptr<platform::NSData> buffer = growable;
    NSDataIBStream* stream = writable ? new NSMutableDataIBStream(growable) : new NSDataIBStream(buffer, in.ConsumeBool());
    int64 position = 0;
    bool cutUnderPosition = false; // the position may then lie past the end

    // The cap bounds the work per input. If the data runs out within a step, the provider still
    // answers with minimum values or fewer bytes, so the step completes.
    for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
        const int64 length = static_cast<int64>(model.size());
        switch (static_cast<Op>(in.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(Op::end) - 1))) {
        case Op::read: {
            const int32 count = interestingCount(in, length - position);
            const int64 available = std::max<int64>(0, length - position);
            // A negative count makes this negative, which the checks below treat like nothing to
            // copy. With length 10, position 7 and count 5, it is 3.
            const int64 expected = std::min<int64>(available, count);
            // Exactly as large as what may be copied: asan reports any byte beyond it.
            std::vector<uint8_t> destination(static_cast<size_t>(std::max<int64>(expected, 0)));
            int32 bytesRead = -12345;
            const ResultCode result = stream->read(destination.empty() ? nullptr : destination.data(), count,
                                                   in.ConsumeBool() ? &bytesRead : nullptr);
            if (expected <= 0) {
                check(result == resultFalse, "a read with nothing to copy fails");
                check(bytesRead == -12345, "a failed read leaves bytesRead alone");
            } else {
                check(result == resultOk, "a read with bytes left succeeds");
                // The sentinel is accepted too because the call may have been given a null out
                // pointer.
                check(bytesRead == -12345 || bytesRead == expected, "bytesRead is what was copied");
                check(std::equal(destination.begin(), destination.end(), model.begin() + position),
                      "a read returns the buffer's bytes");
                position += expected;
            }
            break;
        }
        case Op::write: {
            const bool negative = in.ConsumeBool();
            std::vector<uint8_t> source = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 40));
            // The count comes from the bytes actually obtained, since the provider may return
            // fewer than were asked for near the end of its data.
            const int32 count = negative ? in.ConsumeIntegralInRange<int32>(INT32_MIN, -1) : static_cast<int32>(source.size());
            int32 written = -12345;
            const ResultCode result = stream->write(source.empty() ? nullptr : source.data(), count, &written);
            // The order of these branches is the expected precedence of refusals: read-only first,
            // then a negative count, then a position past the end. Past the end, even a zero count
            // is refused.
            if (!writable) {
                check(result == resultFalse, "a read-only stream refuses writes");
            } else if (negative) {
                check(result == resultInvalidArgument, "a negative count is refused");
            } else if (position > length) {
                check(result == resultFalse, "no write past the end of a cut buffer");
            } else {
                check(result == resultOk, "a write succeeds");
                check(written == count, "bytesWritten is the count");
                // Only a write crossing the end grows the model. With 10 bytes held, 5 bytes at
                // position 8 make it 13, while 5 at position 2 overwrite in place and keep the
                // tail.
                if (model.size() < static_cast<size_t>(position) + source.size()) model.resize(static_cast<size_t>(position) + source.size());
                std::copy(source.begin(), source.end(), model.begin() + position);
                position += count;
            }
            if (result != resultOk) check(written == -12345, "a refused write leaves bytesWritten alone");
            break;
        }
        case Op::seek: {
            const int32 mode = in.ConsumeBool() ? in.ConsumeIntegral<int32>() : in.ConsumeIntegralInRange<int32>(0, 2);
            const int64 offset = interestingOffset(in, length, position);
            // The model's own target, in wide arithmetic so that nothing wraps.
            __int128 target = -1;
            // A mode that matches none of the three leaves the target at -1, which is refused.
            if (mode == seekFromStart) target = offset;
            // With position 5 and offset INT64_MAX, a 64-bit sum would overflow; here it stays a
            // large positive target beyond the length.
            if (mode == seekFromCurrent) target = static_cast<__int128>(position) + offset;
            if (mode == seekFromEnd) target = static_cast<__int128>(length) + offset;
            // A target equal to the length is accepted: it is the end position, where a read finds
            // nothing and a write appends.
            const bool accepted = mode >= 0 && mode <= 2 && target >= 0 && target <= length;
            int64 newPosition = -12345;
            const ResultCode result = stream->seek(offset, mode, &newPosition);
            check(result == (accepted ? resultOk : resultFalse), "seek accepts exactly the targets inside");
            if (accepted) position = static_cast<int64>(target);
            // Relies on position having been updated just above, so an accepted seek is compared
            // with its new target.
            check(newPosition == (accepted ? position : -12345), "seek reports the new position only on success");
            break;
        }
        case Op::tell: {
            check(stream->tell(nullptr) == resultFalse, "tell refuses a null pointer");
            break;
        }
        case Op::cut: {
            // The buffer's other holder shortens it; only a writable stream's buffer is mutable.
            if (!writable) break;
            const size_t newLength = in.ConsumeIntegralInRange<size_t>(0, model.size());
            growable->setLength(newLength);
            model.resize(newLength);
            // A cut does not move the model's position: cutting 10 bytes to 5 at position 8 must
            // still make tell answer 8. The flag stays set for the rest of the run, even if a
            // later seek returns inside the buffer.
            cutUnderPosition = cutUnderPosition || static_cast<int64>(newLength) < position;
            break;
        }
        case Op::end: break;
        }
        int64 where = -1;
        check(stream->tell(&where) == resultOk && where == position, "tell agrees with the model");
        // Must come before the byte comparison, which walks the model's size and would read past a
        // shorter buffer.
        check(buffer->length() == model.size(), "the buffer's length agrees with the model");
        check(std::equal(model.begin(), model.end(), buffer->bytes()), "the buffer's bytes agree with the model");
        check(where >= 0, "the position is never negative");
        check(where <= static_cast<int64>(model.size()) || cutUnderPosition, "the position stays within the buffer");
    }

    const int64 finalPosition = position;
    // Gives up the reference obtained from new; the checks below expect the destructor's effect on
    // the buffer to be complete.
    stream->release();
    // A writable stream cuts its buffer at the final position: 10 bytes with position 4 leave 4. A
    // position at or past the end removes nothing, and a read-only buffer keeps its full length.
    if (writable && finalPosition < static_cast<int64>(model.size())) model.resize(static_cast<size_t>(finalPosition));
    check(buffer->length() == model.size(), "destruction leaves the bytes before the position");
    check(std::equal(model.begin(), model.end(), buffer->bytes()), "destruction keeps those bytes");
    return 0;
}
