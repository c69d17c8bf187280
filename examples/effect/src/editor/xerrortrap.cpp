#include "examples/effect/editor/xerrortrap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace Orvanne::Examples::Effect {
namespace {

using Handler = int (*)(Display*, XErrorEvent*);

struct Watched {
    Display* display;
    unsigned long errors;
};

std::once_flag installOnce;
std::atomic<Handler> previous{nullptr};
std::mutex mutex; // guards watched
std::vector<Watched> watched;

int handleError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(mutex);
        for (Watched& w : watched) {
            if (w.display == display) {
                ++w.errors;
                return 0;
            }
        }
    }
    // Called outside the lock: the host's handler may do anything, even call Xlib again.
    const Handler next = previous.load();
    return next ? next(display, event) : 0;
}

} // namespace

void XErrorTrap::watch(Display* display) {
    if (!display) return;
    // Installed outside the lock: Xlib takes its own locks around the handler.
    std::call_once(installOnce, [] { previous.store(XSetErrorHandler(&handleError)); });
    std::lock_guard lock(mutex);
    if (std::none_of(watched.begin(), watched.end(), [display](const Watched& w) { return w.display == display; }))
        watched.push_back({display, 0});
}

void XErrorTrap::forget(Display* display) {
    std::lock_guard lock(mutex);
    std::erase_if(watched, [display](const Watched& w) { return w.display == display; });
}

unsigned long XErrorTrap::errors(Display* display) {
    std::lock_guard lock(mutex);
    for (const Watched& w : watched) {
        if (w.display == display) return w.errors;
    }
    return 0;
}

} // namespace Orvanne::Examples::Effect
