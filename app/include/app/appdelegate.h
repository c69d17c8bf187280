// AppDelegate: the application's delegate. Closing the window ends the application; files named on
// the command line are loaded into the main window and played.
#pragma once

#include "platform/nsapplication.h"

#include <string>

namespace Orvanne::Mox {

class AppDelegate : public platform::NSApplicationDelegate {
public:
    // [main-thread] Nothing to do.
    void applicationDidFinishLaunching(const platform::NSNotification& notification) override;
    void applicationWillTerminate(const platform::NSNotification& notification) override;
    // [main-thread] Yes: closing the window quits.
    bool applicationShouldTerminateAfterLastWindowClosed(platform::NSApplication& sender) override;
    // [main-thread] Loads filename in the main window's controller and starts playback; false when
    // there is no such window or the file could not be loaded (the window shows the alert).
    bool applicationOpenFile(platform::NSApplication& sender, const std::string& filename) override;
};

} // namespace Orvanne::Mox
