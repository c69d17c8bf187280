// The audio buses' descriptions claim 8 channels where their arrangements are stereo; processBlock
// fills as many channels as each bus it is handed says it has.
#include "hostileplugin.h"

namespace {
struct Claiming : hostile::Component {
    hostile::ResultCode describeBus(hostile::int32 mediaType, hostile::int32 direction, hostile::int32 index,
                                    hostile::BusRecord& bus) override {
        const hostile::ResultCode result = Component::describeBus(mediaType, direction, index, bus);
        if (mediaType == hostile::mediaTypeAudio) bus.channelCount = 8;
        return result;
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Claiming>(); }
