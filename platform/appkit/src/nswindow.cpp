/*
 * Runs a Qt main window on behalf of an NSWindow: a content area, a row of indicators and buttons
 * below it, and a menu bar. Qt's close, drag and resize events reach the NSWindow through
 * callbacks that hold it weakly. Content sizes are in device pixels while Qt lays out in logical
 * ones, so sizes are converted at this border. A generic view can take the content area's place,
 * and the window is then resized around it.
 */
#include "platform/nswindow.h"

#include "qtstrings.h"

#include "platform/augenericview.h"
#include "platform/nsapplication.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace platform {
namespace {

// The Qt window: tells its NSWindow when it is asked to close.
// The Qt window: tells its NSWindow when it is asked to close and when files are dragged onto it.
class MainWindow : public QMainWindow {
public:
    using FileDrop = std::function<bool(const std::vector<std::shared_ptr<NSURL>>&)>;
    // Each callback is tested before use, because the window exists for a moment before
    // initWithContentRect fills them in.
    std::function<void()> onClose;
    FileDrop onDragEnter;
    FileDrop onDrop;

protected:
    void closeEvent(QCloseEvent* event) override {
        // The callback only hears of the close and cannot refuse it; the event is accepted in any
        // case.
        if (onClose) onClose();
        event->accept();
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        const auto urls = localFiles(event->mimeData());
        // Qt sends a drop only where the drag was accepted, so refusing here also keeps dropEvent
        // from being called.
        if (!urls.empty() && onDragEnter && onDragEnter(urls)) event->acceptProposedAction();
        else event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        const auto urls = localFiles(event->mimeData());
        // The destination is asked again at the drop, since its answer on entering covered only
        // the drag.
        if (!urls.empty() && onDrop && onDrop(urls)) event->acceptProposedAction();
        else event->ignore();
    }

private:
    // Only files on this machine: a web address cannot be played or loaded.
    static std::vector<std::shared_ptr<NSURL>> localFiles(const QMimeData* data) {
        std::vector<std::shared_ptr<NSURL>> urls;
        if (!data || !data->hasUrls()) return urls;
        // A mixed drag keeps its local files and loses the rest; with no local file the list is
        // empty and the caller ignores the event.
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) urls.push_back(NSURL::fileURLWithPath(fromQString(url.toLocalFile())));
        return urls;
    }
};

// The native child widget that holds the content view's place and passes its size on.
class ContentHost : public QWidget {
public:
    std::function<void()> onResize;

    ContentHost() {
        // The host needs a window handle of its own for the content view to embed in. The next
        // attribute keeps this from turning its parent widgets into native windows as well.
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        // The view (and an editor inside it) draws itself; Qt paints nothing over it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The layout can shrink the host to a single pixel but not to an empty size.
        setMinimumSize(1, 1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Told after Qt's own handling, when the widget already has its new size.
        if (onResize) onResize();
    }
};

void fillMenu(QMenu* target, const NSMenu& menu);

// Makes the Qt action for one item as a snapshot of its title, shortcut and state; later changes
// to the item show only once the menu is built again. The parent owns the action.
QAction* actionFor(QObject* parent, const std::shared_ptr<NSMenuItem>& item) {
    auto* action = new QAction(literalTitle(item->title()), parent);
    const std::string shortcut = shortcutText(item->keyEquivalent(), item->keyEquivalentModifierMask());
    // The portable format reads the English modifier names that shortcutText writes, whatever the
    // user's language.
    if (!shortcut.empty()) action->setShortcut(QKeySequence(toQString(shortcut), QKeySequence::PortableText));
    // Only the On state gets a tick; other states leave a plain action.
    if (item->state() == NSControlStateValueOn) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    // The action does not keep its item alive; if the item is gone by the time of the click,
    // nothing is sent.
    const std::weak_ptr<NSMenuItem> weakItem = item;
    QObject::connect(action, &QAction::triggered, action, [weakItem] {
        if (const auto chosen = weakItem.lock())
            NSApplication::shared()->sendAction(chosen->action(), chosen->target(), chosen);
    });
    return action;
}

// Fills a Qt menu in item order and calls itself for submenus. An item with a submenu only opens
// it; its own action is not connected.
void fillMenu(QMenu* target, const NSMenu& menu) {
    for (const auto& item : menu.itemArray()) {
        if (item->isSeparatorItem()) {
            target->addSeparator();
        } else if (item->submenu()) {
            fillMenu(target->addMenu(literalTitle(item->title())), *item->submenu());
        } else {
            target->addAction(actionFor(target, item));
        }
    }
}

} // namespace

// Only the main window is owned here. The others belong to Qt's widget tree, and their QPointers
// turn null when Qt deletes them.
struct NSWindow::Widgets {
    std::unique_ptr<MainWindow> window;
    QPointer<ContentHost> host;
    QPointer<QHBoxLayout> buttonRow;
    QPointer<QVBoxLayout> column;
    QPointer<AUGenericView> generic;
};

// The empty default lets a delegate leave this out.
void NSWindowDelegate::windowWillClose(const NSNotification&) {}

std::shared_ptr<NSWindow> NSWindow::initWithContentRect(NSRect contentRect) {
    // The application object has to exist before the first widget is made.
    const auto application = NSApplication::shared();
    auto window = std::shared_ptr<NSWindow>(new NSWindow);
    window->widgets = std::make_unique<Widgets>();
    auto& widgets = *window->widgets;
    widgets.window = std::make_unique<MainWindow>();
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    widgets.host = new ContentHost;
    // The stretch factor gives the host the spare height, while the button row below takes only
    // what it needs.
    column->addWidget(widgets.host, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 8, 8);
    // This stretch divides the row: indicators are inserted before it on the left, and buttons are
    // appended after it on the right.
    row->addStretch(1);
    column->addLayout(row);
    widgets.buttonRow = row;
    widgets.column = column;
    widgets.window->setCentralWidget(central);

    // The NSWindow owns the widgets that hold these callbacks, so a shared pointer in them would
    // form a cycle and the window would never be freed.
    const std::weak_ptr<NSWindow> weakWindow = window;
    widgets.window->onClose = [weakWindow] {
        if (const auto self = weakWindow.lock()) self->willClose();
    };
    widgets.window->onDragEnter = [weakWindow](const std::vector<std::shared_ptr<NSURL>>& urls) {
        const auto self = weakWindow.lock();
        // The destination is held weakly too; once it or the window is gone, the drag is refused.
        const auto destination = self ? self->dropDestination.lock() : nullptr;
        return destination && destination->draggingEntered(urls);
    };
    widgets.window->onDrop = [weakWindow](const std::vector<std::shared_ptr<NSURL>>& urls) {
        const auto self = weakWindow.lock();
        const auto destination = self ? self->dropDestination.lock() : nullptr;
        return destination && destination->performDragOperation(urls);
    };
    widgets.host->onResize = [weakWindow] {
        if (const auto self = weakWindow.lock()) self->contentHostResized();
    };
    widgets.window->move(static_cast<int>(contentRect.origin.x), static_cast<int>(contentRect.origin.y));
    application->windowMade(window);
    // The menu bar comes before the size, because setContentSize adds the height of what surrounds
    // the content.
    window->rebuildMenuBar();
    window->setContentSize(contentRect.size);
    return window;
}

NSWindow::~NSWindow() {
    // The content view leaves the native widget before Qt destroys that widget's window.
    controller.reset();
    // Events that Qt raises during this teardown find the weak pointer expired, so no callback
    // enters the half-destroyed object.
    widgets->window.reset();
}

std::string NSWindow::title() const { return fromQString(widgets->window->windowTitle()); }

void NSWindow::setTitle(const std::string& title) { widgets->window->setWindowTitle(toQString(title)); }

void NSWindow::setContentViewController(std::shared_ptr<NSViewController> newController) {
    controller = std::move(newController);
    // Embedding belongs to one view, so the flag starts again with each controller and stays false
    // when there is no view.
    embedded = false;
    const auto view = contentView();
    if (!view) return;
    // The view gets its size before it is embedded, without waiting for a resize event.
    contentHostResized();
    // Only on the xcb platform is winId an X11 window that the view can be embedded in; elsewhere
    // the view is sized but not embedded.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        embedded = view->embedInNativeWindow(static_cast<NativeWindow>(widgets->host->winId()));
}

std::shared_ptr<NSView> NSWindow::contentView() const { return controller ? controller->view() : nullptr; }

// The size is in device pixels: a host of 400 by 300 logical pixels at a ratio of 2 reports 800 by
// 600.
NSSize NSWindow::contentSize() const {
    const double ratio = widgets->host->devicePixelRatioF();
    return NSMakeSize(widgets->host->width() * ratio, widgets->host->height() * ratio);
}

void NSWindow::setContentSize(NSSize size) {
    const double ratio = widgets->host->devicePixelRatioF();
    // Rounding to whole logical pixels can move the result slightly: 1000 at a ratio of 1.5
    // becomes 667, which contentSize reports as 1000.5.
    const QSize wanted(static_cast<int>(std::lround(size.width / ratio)), static_cast<int>(std::lround(size.height / ratio)));
    auto* window = widgets->window.get();
    // Laid out first, so that what surrounds the content is known also before the window shows.
    window->layout()->activate();
    window->centralWidget()->layout()->activate();
    // What the window adds around the host. A window of 500 by 420 with a host of 500 by 350 adds
    // 0 by 70, so a wanted height of 400 makes the window 470 high.
    const QSize around = window->size() - widgets->host->size();
    window->resize(wanted + around);
    // Applies the new size to the children now, so that contentSize is right as soon as this
    // returns.
    window->layout()->activate();
    window->centralWidget()->layout()->activate();
}

void NSWindow::addButton(const std::shared_ptr<NSButton>& button) {
    if (!button || !button->qtButton()) return;
    // The layout gives the widget a parent in this window, so from here on Qt deletes it and not
    // the NSButton.
    widgets->buttonRow->addWidget(button->qtButton());
}

void NSWindow::addLevelIndicator(const std::shared_ptr<NSLevelIndicator>& indicator) {
    if (!indicator || !indicator->qtWidget()) return;
    // The running count is the insert position, so indicators stay in the order they were added
    // and ahead of the stretch. Their factor of 2 outweighs the stretch's 1 when width is shared
    // out.
    widgets->buttonRow->insertWidget(indicators++, indicator->qtWidget(), 2);
    // A window that shows already shows what it takes in.
    indicator->qtWidget()->show();
}

// Puts a generic view for the unit in place of the content host; a null unit brings the host back.
void NSWindow::showGenericViewForAudioUnit(const std::shared_ptr<AUAudioUnit>& unit) {
    // Deleting the earlier view also clears the QPointer, which isShowingGenericView relies on.
    // Deleting null does nothing.
    delete widgets->generic.data();
    if (!unit) {
        widgets->host->show();
        return;
    }
    auto* view = new AUGenericView(unit);
    widgets->generic = view;
    widgets->column->insertWidget(0, view, 1);
    // A widget added to a window that shows already stays hidden unless told.
    view->show();
    // A hidden widget takes no room in the layout, so the host has to go before the sizes are
    // measured below.
    widgets->host->hide();
    auto* window = widgets->window.get();
    // Without this pass the view would still have its size from before the layout, and the
    // difference taken below would be wrong.
    window->layout()->activate();
    window->centralWidget()->layout()->activate();
    // What surrounds the view (menu bar, button row) keeps its size; the view gets what it prefers.
    const QSize around = window->size() - view->size();
    window->resize(view->preferredSize() + around);
    window->layout()->activate();
    window->centralWidget()->layout()->activate();
}

bool NSWindow::isShowingGenericView() const { return widgets->generic != nullptr; }

void NSWindow::registerForDraggedFiles(const std::shared_ptr<NSDraggingDestination>& destination) {
    dropDestination = destination;
    // A null destination switches dropping off again.
    widgets->window->setAcceptDrops(destination != nullptr);
}

void NSWindow::makeKeyAndOrderFront(const std::shared_ptr<NSObject>&) {
    // Arms willClose again, so a window that was closed and is shown anew reports its next close
    // too.
    closing = false;
    widgets->window->show();
    widgets->window->raise();
    widgets->window->activateWindow();
    NSApplication::shared()->windowBecameKey(shared_from_this());
}

bool NSWindow::isVisible() const { return widgets->window->isVisible(); }

// Goes through Qt's close event, so closing from code and from the title bar both end in
// willClose.
void NSWindow::close() { widgets->window->close(); }

void NSWindow::performClose(const std::shared_ptr<NSObject>&) { close(); }

// Handles a single action; false leaves any other for the caller to offer elsewhere.
bool NSWindow::tryToPerform(const SEL& action, const std::shared_ptr<NSObject>& sender) {
    if (action != "performClose:") return false;
    performClose(sender);
    return true;
}

QMainWindow* NSWindow::qtWindow() const { return widgets->window.get(); }

QWidget* NSWindow::contentHost() const { return widgets->host; }

QWidget* NSWindow::genericView() const { return widgets->generic; }

void NSWindow::willClose() {
    // The delegate may call close again from inside its notification; the flag stops that second
    // round.
    if (closing) return;
    closing = true;
    // Holds the window until the end of this method, even if the delegate or the application lets
    // go of it meanwhile.
    const auto self = shared_from_this();
    if (const auto listener = delegate()) listener->windowWillClose({"NSWindowWillCloseNotification", self});
    // The delegate has been told while the window was still up. The window is hidden rather than
    // destroyed, so it can be shown again.
    widgets->window->hide();
    NSApplication::shared()->windowClosed(self);
}

void NSWindow::contentHostResized() {
    const auto view = contentView();
    if (!view) return;
    const NSSize size = contentSize();
    // Only the size follows the host; the view's own origin is kept.
    view->setFrame(NSRect{view->frame().origin, size});
}

// Builds a whole new bar from the application's main menu, since the Qt actions are snapshots.
// Without a main menu the bar is empty.
void NSWindow::rebuildMenuBar() {
    auto* bar = new QMenuBar;
    if (const auto& menu = NSApplication::shared()->mainMenu()) {
        for (const auto& item : menu->itemArray()) {
            // Separators have no place in the top row; inside the menus fillMenu does add them.
            if (item->isSeparatorItem()) continue;
            if (item->submenu()) fillMenu(bar->addMenu(literalTitle(item->title())), *item->submenu());
            else bar->addAction(actionFor(bar, item));
        }
    }
    // The old bar goes later: its action may be what is running now.
    widgets->window->setMenuBar(bar);
    // A widget added to a window that shows already stays hidden, and so would its shortcuts.
    if (widgets->window->isVisible()) bar->show();
}

} // namespace platform
