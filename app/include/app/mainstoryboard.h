// What WrapperHost's main storyboard holds: the application's delegate, the main menu (the
// application menu with Quit, Ctrl+Q; the File menu, tagged 123, with Close Window, Ctrl+W) and
// the Presets menu, tagged 124, which the controller fills; the main window: the ViewController's
// view above the play button ("Play", action togglePlay:, target the controller), with the
// controller as the window's delegate and as the destination of files dropped on it.
#pragma once

#include "app/viewcontroller.h"
#include "platform/nsapplication.h"
#include "platform/nsmenu.h"
#include "platform/nswindow.h"

#include <memory>

namespace Orvanne::Mox {

// The tag of the main menu's File item, whose submenu gets "Load file...".
inline constexpr long fileMenuTag = 123;
// The tag of the main menu's Presets item, whose submenu lists the audio unit's factory presets.
inline constexpr long presetsMenuTag = 124;

// [main-thread] The storyboard NSApplicationMain loads.
platform::NSStoryboard mainStoryboard();
// [main-thread] Its parts, for tests.
std::shared_ptr<platform::NSMenu> makeMainMenu();
std::shared_ptr<platform::NSWindow> makeMainWindow(ViewController::Configuration configuration = {});

} // namespace Orvanne::Mox
