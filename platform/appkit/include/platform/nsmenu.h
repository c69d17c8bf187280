// NSMenu and NSMenuItem: the application's main menu as a tree of items, held by std::shared_ptr.
// Each window shows the main menu in its menu bar (Qt) and rebuilds it whenever the tree changes;
// choosing an item, or pressing its key equivalent in a window, sends its action
// (nsresponder.h).
//
//     auto file = NSApplication::shared()->mainMenu()->itemWithTag(123)->submenu();
//     file->insertItem(NSMenuItem::initWithTitle("Load file...", "handleMenuSelection:", "O"), 0);
//
// Key equivalents: the platform's Command key is Ctrl here; a capital letter adds Shift, so "O"
// is Ctrl+Shift+O and "o" is Ctrl+O (shortcutText). All is [main-thread].
#pragma once

#include "platform/nsobject.h"
#include "platform/nsresponder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NSMenu;

// Modifier keys of a key equivalent (combinable bits).
using NSEventModifierFlags = std::uint64_t;
inline constexpr NSEventModifierFlags NSEventModifierFlagShift = 1ull << 17;
inline constexpr NSEventModifierFlags NSEventModifierFlagControl = 1ull << 18;
inline constexpr NSEventModifierFlags NSEventModifierFlagOption = 1ull << 19;
inline constexpr NSEventModifierFlags NSEventModifierFlagCommand = 1ull << 20;

// The key sequence a key equivalent stands for on Linux, in Qt's portable text: Command is Ctrl,
// Control is Meta, Option is Alt, and a capital letter adds Shift ("O" with Command:
// "Ctrl+Shift+O"). Empty for an empty key equivalent.
std::string shortcutText(const std::string& keyEquivalent, NSEventModifierFlags modifiers);

// A menu item's check mark.
using NSControlStateValue = long;
inline constexpr NSControlStateValue NSControlStateValueOff = 0;
inline constexpr NSControlStateValue NSControlStateValueOn = 1;

class NSMenuItem : public NSObject, public std::enable_shared_from_this<NSMenuItem> {
public:
    // An item that sends action (none: empty) with the key equivalent (none: empty) and the
    // Command modifier.
    static std::shared_ptr<NSMenuItem> initWithTitle(std::string title, SEL action, std::string keyEquivalent);
    // A line between groups of items.
    static std::shared_ptr<NSMenuItem> separatorItem();

    const std::string& title() const { return itemTitle; }
    void setTitle(std::string title);
    const SEL& action() const { return itemAction; }
    void setAction(SEL action);
    // Null: the action travels the responder chain. Held weakly.
    std::shared_ptr<NSResponder> target() const { return itemTarget.lock(); }
    void setTarget(const std::shared_ptr<NSResponder>& target) { itemTarget = target; }
    const std::string& keyEquivalent() const { return key; }
    void setKeyEquivalent(std::string keyEquivalent);
    NSEventModifierFlags keyEquivalentModifierMask() const { return modifiers; }
    void setKeyEquivalentModifierMask(NSEventModifierFlags mask);
    long tag() const { return itemTag; }
    void setTag(long tag) { itemTag = tag; }
    bool isSeparatorItem() const { return separator; }
    // On: the item shows a check mark.
    NSControlStateValue state() const { return itemState; }
    void setState(NSControlStateValue state);

    // The menu this item opens; setting one takes it out of any other item.
    const std::shared_ptr<NSMenu>& submenu() const { return sub; }
    void setSubmenu(std::shared_ptr<NSMenu> submenu);
    bool hasSubmenu() const { return sub != nullptr; }
    // The menu the item is in; null when in none.
    std::shared_ptr<NSMenu> menu() const { return owner.lock(); }

private:
    friend class NSMenu;
    NSMenuItem() = default;
    void changed() const;

    std::string itemTitle;
    SEL itemAction;
    std::weak_ptr<NSResponder> itemTarget;
    std::string key;
    NSEventModifierFlags modifiers = NSEventModifierFlagCommand;
    long itemTag = 0;
    NSControlStateValue itemState = NSControlStateValueOff;
    bool separator = false;
    std::shared_ptr<NSMenu> sub;
    std::weak_ptr<NSMenu> owner;
};

class NSMenu : public NSObject, public std::enable_shared_from_this<NSMenu> {
public:
    static std::shared_ptr<NSMenu> initWithTitle(std::string title);

    const std::string& title() const { return menuTitle; }

    // Adds item at the end, or at index (0 is first; an index beyond the end is refused with a log
    // line); an item already in a menu, or null, is refused likewise.
    void addItem(const std::shared_ptr<NSMenuItem>& item);
    void insertItem(const std::shared_ptr<NSMenuItem>& item, long atIndex);
    void removeItem(const std::shared_ptr<NSMenuItem>& item);
    // The first item with tag, searching this menu only; null when none has it.
    std::shared_ptr<NSMenuItem> itemWithTag(long tag) const;
    // Null outside 0 ..< numberOfItems.
    std::shared_ptr<NSMenuItem> itemAtIndex(long index) const;
    long indexOfItem(const std::shared_ptr<NSMenuItem>& item) const; // -1 when absent
    long numberOfItems() const { return static_cast<long>(items.size()); }
    const std::vector<std::shared_ptr<NSMenuItem>>& itemArray() const { return items; }
    // The menu whose item opens this one; null for a top menu.
    std::shared_ptr<NSMenu> supermenu() const { return parent.lock(); }

    // Observers of "itemArray" on a menu hear of every change in its tree (items added or removed,
    // titles, actions, key equivalents and check marks), here and in every submenu.
    static constexpr const char* changeKey = "itemArray";

private:
    friend class NSMenuItem;
    NSMenu() = default;
    void changed() const;

    std::string menuTitle;
    std::vector<std::shared_ptr<NSMenuItem>> items;
    std::weak_ptr<NSMenu> parent;
};

} // namespace platform
