/*
 * Publishes the mapping so that, when rebuilds overlap, an older one finishing late cannot replace
 * a newer one's answer.
 */
#include "wrapper/mpemappingwriter.h"

#include "wrapper/mpemapping.h"

namespace Orvanne::Mox {

bool MPEMappingWriter::rebuild(IEditController* controller, MPEHandler::Context& context) {
    const uint64 number = rebuildsStarted.fetch_add(1, std::memory_order_relaxed) + 1;
    MPEMappingAnswer answer;
    if (!queryMPEMapping(controller, answer)) return false;
    // Taken after the plug-in has answered, so a slow query holds up no other rebuild.
    std::lock_guard<std::mutex> lock(publishing);
    if (number < publishedRebuild) return true;
    publishedRebuild = number;
    context.setMPEMapping(answer.map, answer.ranges);
    return true;
}

} // namespace Orvanne::Mox
