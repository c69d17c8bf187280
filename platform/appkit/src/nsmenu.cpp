/*
 * Keeps a menu tree as plain data and signals changes from the changed menu up to the top one.
 * Menus own their items and items own their submenus, while the links back up are weak. An item's
 * setters report to its menu, which climbs through the supermenus and fires a change notification
 * on each. An item sits in one menu at a time, so inserting, removing and setting a submenu must
 * keep the links in both directions in step.
 */
#include "platform/nsmenu.h"

#include "platform/nslog.h"

#include <algorithm>
#include <cctype>

namespace platform {

// The base responder takes no action; false tells the caller that the action is still unhandled.
bool NSResponder::tryToPerform(const SEL&, const std::shared_ptr<NSObject>&) { return false; }

// Builds the text that the window code parses as a Qt key sequence. "s" with Command gives
// "Ctrl+S", and "S" with Command gives "Ctrl+Shift+S". An empty key gives an empty text, whatever
// the modifiers.
std::string shortcutText(const std::string& keyEquivalent, NSEventModifierFlags modifiers) {
    if (keyEquivalent.empty()) return {};
    std::string key = keyEquivalent;
    // A capital letter is the letter with Shift, whatever the mask says.
    if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) modifiers |= NSEventModifierFlagShift;
    // This must follow the test for capitals: once raised, each letter would look like a capital
    // and gain Shift.
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])))
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    std::string text;
    // Command takes Qt's Ctrl, which leaves Meta for Control.
    if (modifiers & NSEventModifierFlagCommand) text += "Ctrl+";
    if (modifiers & NSEventModifierFlagControl) text += "Meta+";
    if (modifiers & NSEventModifierFlagOption) text += "Alt+";
    if (modifiers & NSEventModifierFlagShift) text += "Shift+";
    return text + key;
}

// ---- NSMenuItem ----------------------------------------------------------------------------------

std::shared_ptr<NSMenuItem> NSMenuItem::initWithTitle(std::string title, SEL action, std::string keyEquivalent) {
    auto item = std::shared_ptr<NSMenuItem>(new NSMenuItem);
    item->itemTitle = std::move(title);
    item->itemAction = std::move(action);
    item->key = std::move(keyEquivalent);
    return item;
}

std::shared_ptr<NSMenuItem> NSMenuItem::separatorItem() {
    auto item = std::shared_ptr<NSMenuItem>(new NSMenuItem);
    item->separator = true;
    return item;
}

void NSMenuItem::setTitle(std::string title) {
    itemTitle = std::move(title);
    changed();
}

void NSMenuItem::setAction(SEL action) {
    itemAction = std::move(action);
    changed();
}

void NSMenuItem::setKeyEquivalent(std::string keyEquivalent) {
    key = std::move(keyEquivalent);
    changed();
}

void NSMenuItem::setKeyEquivalentModifierMask(NSEventModifierFlags mask) {
    modifiers = mask;
    changed();
}

void NSMenuItem::setSubmenu(std::shared_ptr<NSMenu> submenu) {
    // The old submenu is unlinked first. Setting the same submenu again then finds no previous
    // menu, so the loop below does not take it away from this item.
    if (sub) sub->parent.reset();
    if (submenu) {
        // A menu opens from one item only.
        if (const auto previous = submenu->parent.lock()) {
            for (const auto& other : previous->items)
                if (other->sub == submenu) other->sub.reset();
        }
        // An item outside a menu has no parent to pass on yet; insertItem makes the link when the
        // item gets its place.
        if (const auto mine = menu()) submenu->parent = mine;
    }
    sub = std::move(submenu);
    changed();
}

void NSMenuItem::setState(NSControlStateValue state) {
    // Setting the state it already has sends no notification up the tree.
    if (state == itemState) return;
    itemState = state;
    changed();
}

void NSMenuItem::changed() const {
    // An item in no menu has nobody to tell, so it can be set up freely before it is inserted.
    if (const auto mine = menu()) mine->changed();
}

// ---- NSMenu --------------------------------------------------------------------------------------

std::shared_ptr<NSMenu> NSMenu::initWithTitle(std::string title) {
    auto menu = std::shared_ptr<NSMenu>(new NSMenu);
    menu->menuTitle = std::move(title);
    return menu;
}

void NSMenu::addItem(const std::shared_ptr<NSMenuItem>& item) { insertItem(item, numberOfItems()); }

// Valid positions run from 0 to the number of items, the last of which appends. A refused call
// logs and leaves both the menu and the item as they were.
void NSMenu::insertItem(const std::shared_ptr<NSMenuItem>& item, long atIndex) {
    if (!item || item->menu()) {
        NSLog("NSMenu \"%@\": %@ item is refused", menuTitle, item ? "an item already in a menu" : "a null");
        return;
    }
    if (atIndex < 0 || atIndex > numberOfItems()) {
        NSLog("NSMenu \"%@\": index %@ is beyond its %@ items", menuTitle, atIndex, numberOfItems());
        return;
    }
    items.insert(items.begin() + atIndex, item);
    item->owner = weak_from_this();
    // The submenu may have been attached while the item was still loose; without this link its
    // changes would stop at the submenu.
    if (item->sub) item->sub->parent = weak_from_this();
    changed();
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end()) return;
    items.erase(found);
    item->owner.reset();
    // The item keeps its submenu, but changes inside it no longer climb into this menu.
    if (item->sub) item->sub->parent.reset();
    changed();
}

// Tags may repeat; the first item in menu order wins.
std::shared_ptr<NSMenuItem> NSMenu::itemWithTag(long tag) const {
    for (const auto& item : items)
        if (item->tag() == tag) return item;
    return nullptr;
}

std::shared_ptr<NSMenuItem> NSMenu::itemAtIndex(long index) const {
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return items[static_cast<std::size_t>(index)];
}

long NSMenu::indexOfItem(const std::shared_ptr<NSMenuItem>& item) const {
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : static_cast<long>(found - items.begin());
}

void NSMenu::changed() const {
    // Up the tree, so that whoever shows the top menu hears of changes deep inside it.
    for (auto menu = std::const_pointer_cast<NSMenu>(shared_from_this()); menu; menu = menu->supermenu()) {
        // Both calls come after the change is made, so an observer finds the new state at either
        // one. The loop's shared pointer keeps the menu alive while its observers run.
        menu->willChangeValueForKey(changeKey);
        menu->didChangeValueForKey(changeKey);
    }
}

} // namespace platform
