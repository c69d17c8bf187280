// Sample rates from 8 kHz to 768 kHz, fractional ones among them: one unit allocated, rendered and
// deallocated at each in turn, as a host that follows its device's rate does. A rate the unit
// refuses must be refused when render resources are allocated, with an error; the unit must then
// still work at the others.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"

#include <cstdio>

namespace Orvanne::Mox::Validation {
namespace {

constexpr double rates[] = {8000, 11025, 16000, 22050.25, 32000, 44100, 44100.5, 48000,
                            88200, 96000, 176400, 192000, 384000, 768000};

std::string rateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g Hz", rate);
    return text;
}

std::string sampleRates(CheckContext& context) {
    auto host = context.makeHost();
    std::vector<std::string> refused;
    std::size_t rendered = 0;
    for (const double rate : rates) {
        RenderSetup setup;
        setup.sampleRate = rate;
        setup.maxFrames = standardBlock;
        std::string error;
        if (!host->prepare(setup, error)) {
            require(!error.empty(), rateText(rate) + " was refused without a reason");
            refused.push_back(rateText(rate) + " (" + error + ")");
            continue;
        }
        try {
            const uint64 frames = framesIn(0.05, rate);
            Stimulus stimulus = Stimulus::programme(context.profile(), rate, frames, context.random());
            stimulus.feed(*host);
            renderFramesChecked(*host, frames, stimulus.notes());
            host->setInput({});
        } catch (const CheckFailure& failure) {
            throw CheckFailure("at " + rateText(rate) + ": " + failure.what());
        }
        ++rendered;
    }
    if (rendered == 0) throw CheckFailure("every rate was refused: " + refused.front());
    // After every refusal the usual rate still works.
    context.prepare(*host);
    renderFramesChecked(*host, standardBlock);

    std::string detail = "allocated and rendered at " + std::to_string(rendered) + " of " +
                         std::to_string(std::size(rates)) + " rates from 8 kHz to 768 kHz";
    for (std::size_t i = 0; i < refused.size(); ++i) detail += (i ? "; " : "; refused ") + refused[i];
    return detail;
}

} // namespace

std::vector<Check> sampleRateChecks() {
    return {
        {"sample-rates",
         "allocates, renders and deallocates at 14 rates from 8 kHz to 768 kHz (22050.25 and 44100.5 among them)",
         sampleRates},
    };
}

} // namespace Orvanne::Mox::Validation
