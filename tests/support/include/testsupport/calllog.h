// CallLog: the order of every call that the mock plug-in objects received.
//
// Naming: each entry is "<object>.<operation>", where <operation> is the interface operation's
// own name ("startUp", "connectTo", "saveState", "processBlock", ...) and <object> says which
// part of the plug-in received it:
//   factory     the module's factory (IPluginFactory, IPluginFactory2)
//   component   the processing component (IComponent, IAudioProcessor and its IConnectionPoint)
//   controller  the edit controller (IEditController and its optional interfaces: IEditController2,
//               IUnitInfo, IMidiMapping, INoteExpressionController,
//               INoteExpressionPhysicalUIMapping, and its IConnectionPoint)
//   view        the editor view (IPlugView)
// In a single-object plug-in the one object logs each call under the half whose interface
// received it: IComponent/IAudioProcessor calls as "component.*", IEditController calls as
// "controller.*". IPluginBase calls log as "component.startUp"/"component.shutDown" when they
// arrive through the IComponent face (the one queryInterface hands out for IPluginBase).
//
// queryInterface is logged too, with the asked interface's short name as detail
// ("controller.queryInterface(IMidiMapping)"); names() leaves those entries out so that orders of
// operations read cleanly, allNames() keeps them. addRef and release are not logged: reference
// counts are checked through the objects' counts and the live-object counters.
//
// Recording never allocates and never locks (the render thread records processBlock): entries go
// into a fixed array; once it is full, further entries are counted in dropped() and lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct CallEntry {
    const char* object = "";    // "factory", "component", "controller", "view"
    const char* operation = ""; // the interface operation's name
    const char* detail = nullptr; // for queryInterface: the interface's short name; else null
};

class CallLog {
public:
    explicit CallLog(std::size_t capacity = 65536);
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // Appends one entry. The texts must live as long as the log (string literals). [any-thread]
    // Never allocates or locks.
    void record(const char* object, const char* operation, const char* detail = nullptr);

    // The entries recorded so far, in order. [any-thread]
    std::vector<CallEntry> entries() const;
    // "object.operation" of every entry except queryInterface.
    std::vector<std::string> names() const;
    // "object.operation" of every entry; queries as "object.queryInterface(IName)".
    std::vector<std::string> allNames() const;
    // The names among `wanted`, in the order they were recorded (a filter keeping repeats).
    std::vector<std::string> namesAmong(std::initializer_list<std::string_view> wanted) const;
    // How often "object.operation" (or a query text of allNames()) was recorded.
    std::size_t count(std::string_view name) const;
    // Every name of allNames() on its own line, for failure messages.
    std::string text() const;

    std::size_t size() const;
    // Entries lost because the log was full.
    std::size_t dropped() const;
    // Forgets every entry. [main-thread, while no mock object is being called]
    void clear();

    static std::string nameOf(const CallEntry& entry, bool withDetail);

private:
    struct Slot {
        std::atomic<bool> ready{false};
        CallEntry entry;
    };
    std::size_t capacity;
    std::unique_ptr<Slot[]> slots;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> lost{0};
};

} // namespace testsupport
