/*
 * Copies the filled part of a call record's stores into vectors, capping the counts first because
 * they can exceed what the stores hold.
 */
#include "testsupport/processrecord.h"

#include <algorithm>

namespace testsupport {

std::vector<ParameterPoint> ProcessCallRecord::parameterPoints() const {
    const int32 kept = std::min(parameterPointCount, maxPoints);
    return {parameterPointStore.begin(), parameterPointStore.begin() + kept};
}

std::vector<Orvanne::Mox::Event> ProcessCallRecord::inputEvents() const {
    const int32 kept = std::min(inputEventCount, maxEvents);
    return {inputEventStore.begin(), inputEventStore.begin() + kept};
}

} // namespace testsupport
