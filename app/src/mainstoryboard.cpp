/*
 * Builds the menu bar and the main window in code and offers them, with the application delegate,
 * as factories in a storyboard that main registers before it starts the application. Making the
 * storyboard builds none of them: each comes into being when its lambda is called. One controller
 * serves the whole window, as button target, window delegate, receiver of dragged files and
 * content controller.
 */
#include "app/mainstoryboard.h"

#include "app/appdelegate.h"
#include "platform/nsbutton.h"

namespace Orvanne::Mox {

std::shared_ptr<platform::NSMenu> makeMainMenu() {
    using platform::NSMenu;
    using platform::NSMenuItem;
    auto mainMenu = NSMenu::initWithTitle("Main Menu");

    auto application = NSMenuItem::initWithTitle("WrapperHost", "", "");
    auto applicationMenu = NSMenu::initWithTitle("WrapperHost");
    applicationMenu->addItem(NSMenuItem::initWithTitle("Quit WrapperHost", "terminate:", "q"));
    application->setSubmenu(applicationMenu);
    mainMenu->addItem(application);

    auto file = NSMenuItem::initWithTitle("File", "", "");
    file->setTag(fileMenuTag);
    auto fileMenu = NSMenu::initWithTitle("File");
    fileMenu->addItem(NSMenuItem::initWithTitle("Close Window", "performClose:", "w"));
    file->setSubmenu(fileMenu);
    mainMenu->addItem(file);

    // The submenu starts without items; the tag marks this entry independently of its title, as it
    // does for File above.
    auto presets = NSMenuItem::initWithTitle("Presets", "", "");
    presets->setTag(presetsMenuTag);
    presets->setSubmenu(NSMenu::initWithTitle("Presets"));
    mainMenu->addItem(presets);
    return mainMenu;
}

std::shared_ptr<platform::NSWindow> makeMainWindow(ViewController::Configuration configuration) {
    auto controller = ViewController::create(std::move(configuration));
    auto window = platform::NSWindow::initWithContentRect(platform::NSMakeRect(120, 120, 480, 320));
    window->setTitle("WrapperHost");
    auto play = platform::NSButton::buttonWithTitle("Play", controller, "togglePlay:");
    window->addButton(play);
    // The move leaves play empty, so the window has to be given the button before this line.
    controller->playButton = std::move(play);
    window->setDelegate(controller);
    window->registerForDraggedFiles(controller);
    window->setContentViewController(controller);
    return window;
}

platform::NSStoryboard mainStoryboard() {
    platform::NSStoryboard storyboard;
    storyboard.applicationDelegate = [] { return std::make_shared<AppDelegate>(); };
    storyboard.mainMenu = [] { return makeMainMenu(); };
    storyboard.instantiateInitialController = [] { return makeMainWindow(); };
    return storyboard;
}

} // namespace Orvanne::Mox
