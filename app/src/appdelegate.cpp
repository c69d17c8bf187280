/*
 * Ends the application with its last window and hands a file to open to the first window run by a
 * ViewController.
 */
#include "app/appdelegate.h"

#include "app/viewcontroller.h"
#include "platform/nslog.h"
#include "platform/nsurl.h"

#include <filesystem>

namespace Orvanne::Mox {

void AppDelegate::applicationDidFinishLaunching(const platform::NSNotification&) {}

void AppDelegate::applicationWillTerminate(const platform::NSNotification&) {}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed(platform::NSApplication&) { return true; }

bool AppDelegate::applicationOpenFile(platform::NSApplication& sender, const std::string& filename) {
    for (const auto& window : sender.windows()) {
        const auto controller = std::dynamic_pointer_cast<ViewController>(window->contentViewController());
        if (!controller) continue;
        std::error_code ignored;
        // Relative names resolve against the current directory: from /a/b, ../c.wav becomes
        // /a/c.wav. The dots are folded textually, without following symbolic links.
        const auto path = std::filesystem::absolute(filename, ignored).lexically_normal();
        // The first matching window decides; when it fails, no later one is tried.
        return controller->openAudioFile(platform::NSURL::fileURLWithPath(path.string()));
    }
    platform::NSLog("no window to play %@ in", filename);
    return false;
}

} // namespace Orvanne::Mox
