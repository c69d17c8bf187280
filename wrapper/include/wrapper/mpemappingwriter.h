// MPEMappingWriter: rebuilds the MPE mapping when the audio unit is created and whenever the
// plug-in reports changed note expressions: on the creating thread, which need not be the main
// one, and on the main thread, where the component handler carries out restart requests.
//
// setMPEMapping takes one writer at a time, so publications take turns on a mutex; the render
// thread's reader (MPEHandler::readMPEMapping) stays lock-free. The plug-in is asked outside the
// mutex: it may report a change while holding a lock of its own that its answers need, or report
// one from inside an answer. Each rebuild draws a number before it asks; its answer is published
// only if no rebuild that started later has published already, so an answer read before the
// latest report never replaces one read after it.
#pragma once

#include "wrapper/mpehandler.h"

#include "orvanne/mox/editcontroller.h"

#include <atomic>
#include <mutex>

namespace Orvanne::Mox {

class MPEMappingWriter {
public:
    // As rebuildMPEMapping; true also when a later rebuild's answer made this one's unneeded.
    // [any-thread, not the render thread]
    bool rebuild(IEditController* controller, MPEHandler::Context& context);

private:
    std::atomic<uint64> rebuildsStarted{0};
    std::mutex publishing;
    uint64 publishedRebuild = 0; // the number of the rebuild last published; under publishing
};

} // namespace Orvanne::Mox
