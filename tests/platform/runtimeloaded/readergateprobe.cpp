// A module using a reader gate, loaded at run time by readergate_runtime_test.cpp.
#include "platform/readergate.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
platform::ReaderGate gate;
} // namespace

// Enters the gate and leaves it.
PROBE_EXPORT void readerGateProbeRead() { platform::ReaderGate::Reader reader(gate); }

// What synchronize answers inside a reader of the same gate on the calling thread.
PROBE_EXPORT bool readerGateProbeSynchronizeInsideReader() {
    platform::ReaderGate::Reader reader(gate);
    return gate.synchronize();
}
