/*
 * Adds to a plain int32 atomically and returns the value after the addition.
 */
#include "orvanne/funknown.h"

#include <atomic>

namespace Orvanne::FUnknownPrivate {

int32 atomicAdd(int32& counter, int32 delta) {
    return std::atomic_ref<int32>(counter).fetch_add(delta, std::memory_order_seq_cst) + delta;
}

} // namespace Orvanne::FUnknownPrivate
