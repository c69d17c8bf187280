// InstrumentRig: the instrument's processor driven as a host drives it (started, configured,
// active, processing), with the host's own event list and parameter changes, rendering into
// buffers the tests read.
#pragma once

#include "hosting/eventlist.h"
#include "hosting/hostapplication.h"
#include "hosting/parameterchanges.h"
#include "examples/instrument/processor.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/noteexpression.h"

#include <vector>

namespace instrumenttest {

using namespace Orvanne;
using namespace Orvanne::Mox;
namespace Instrument = Orvanne::Examples::Instrument;

Event noteOnEvent(int32 offset, int16 pitch, int32 noteId, float velocity = 0.8f, int16 channel = 0);
Event noteOffEvent(int32 offset, int16 pitch, int32 noteId, int16 channel = 0);
Event expressionEvent(int32 offset, NoteExpressionTypeId type, int32 noteId, double value);
Event pressureEvent(int32 offset, int16 pitch, int32 noteId, float pressure, int16 channel = 0);

class InstrumentRig {
public:
    explicit InstrumentRig(double sampleRate = 48000, int32 blockSize = 256);
    ~InstrumentRig();

    // Queued for the next block.
    void add(Event event);
    void setParameter(ParameterId id, ParamValue value);

    // One block of frames (at most the block size): the queued events and parameter changes go
    // with it. Answers processBlock's result.
    ResultCode block(int32 frames);
    // frames frames in whole blocks; the samples of the left channel, all blocks joined.
    std::vector<float> render(int32 frames);

    Instrument::Processor& processor() { return *plugin; }
    // The last block's channels.
    const std::vector<float>& left() const { return leftChannel; }
    const std::vector<float>& right() const { return rightChannel; }
    // What the processor reported in its output parameter changes in the last block.
    ParameterChanges& outputChanges() { return output; }

    const double sampleRate;
    const int32 blockSize;

    ProcessData data;

private:
    IPtr<Instrument::Processor> plugin;
    HostApplication host;
    EventList events{512};
    ParameterChanges input{16};
    ParameterChanges output{16};
    std::vector<float> leftChannel;
    std::vector<float> rightChannel;
    float* channels[2] = {nullptr, nullptr};
    AudioBusBuffers outputBus;
};

// The frequency of a steady tone in samples, or 0 when none can be measured.
double measuredFrequency(const std::vector<float>& samples, double sampleRate);
// Root of the mean square of samples from .. to.
double rms(const std::vector<float>& samples, std::size_t from, std::size_t to);

} // namespace instrumenttest
