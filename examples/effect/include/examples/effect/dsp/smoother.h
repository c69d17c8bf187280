// LinearSmoother: a value that moves to a new target in a straight line over a fixed number of
// samples and then sits exactly on it, so parameter changes do not click and a settled value is
// the value that was set. [render-thread] Never allocates or locks.
#pragma once

#include "orvanne/types.h"

namespace Orvanne::Examples::Effect {

class LinearSmoother {
public:
    // Jumps to value: no ramp.
    void reset(double value) {
        currentValue = targetValue = value;
        stepsLeft = 0;
    }
    // Ramps from the current value to target over rampSamples samples (at least 1). The same
    // target again keeps the ramp that is running.
    void setTarget(double target, int32 rampSamples) {
        if (target == targetValue) return;
        targetValue = target;
        stepsLeft = rampSamples > 0 ? rampSamples : 1;
        step = (targetValue - currentValue) / stepsLeft;
    }
    // The value for the next sample.
    double next() {
        if (stepsLeft > 0) {
            --stepsLeft;
            currentValue = stepsLeft == 0 ? targetValue : currentValue + step;
        }
        return currentValue;
    }
    double current() const { return currentValue; }
    double target() const { return targetValue; }
    bool ramping() const { return stepsLeft > 0; }

private:
    double currentValue = 0;
    double targetValue = 0;
    double step = 0;
    int32 stepsLeft = 0;
};

} // namespace Orvanne::Examples::Effect
