// MockPlugin: one configurable mock plug-in as a test sees it: its configuration, the call log that
// its objects share, the objects it currently has, and the protocol faults its objects noticed.
//
// Use:
//     auto plugin = MockPlugin::create(stereoEffectConfig());
//     IPtr<FUnknown> factory(plugin->makeFactory());        // what GetPluginFactory would return
//     ... hand the factory to the code under test ...
//     EXPECT_EQ(plugin->log().namesAmong({"component.saveState", "controller.loadComponentState"}),
//               (std::vector<std::string>{"component.saveState", "controller.loadComponentState"}));
//     EXPECT_EQ(plugin->controller()->normalizedValue(100), 0.5);
//     ... release everything ...
//     EXPECT_EQ(plugin->liveObjects(), 0);
//
// Every object the plug-in's factory makes (factory, component, controller, single object, view)
// is counted as the component model counts (1 at creation, destroyed by the release that reaches
// 0) and shares the plug-in's state, so the MockPlugin stays valid while any of them lives.
#pragma once

#include "testsupport/calllog.h"
#include "testsupport/mockconfig.h"

#include "orvanne/funknown.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class MockComponent;
class MockController;
class MockObject;
class MockView;

class MockPlugin : public std::enable_shared_from_this<MockPlugin> {
public:
    static std::shared_ptr<MockPlugin> create(PluginConfig config, std::size_t logCapacity = 65536);

    // The configuration every object of this plug-in reads when it answers. A test may change it
    // between calls (for example the latency before a restart request). [main-thread]
    PluginConfig& config() { return configuration; }
    const PluginConfig& config() const { return configuration; }

    CallLog& log() { return calls; }
    const CallLog& log() const { return calls; }

    // A new factory for this plug-in, holding one reference for the caller.
    Orvanne::FUnknown* makeFactory();

    // The most recently created object of each kind that is still alive, or null. In a
    // single-object plug-in component() and controller() are the two halves of the same object.
    MockComponent* component() const;
    MockController* controller() const;
    MockView* view() const;

    // How many of this plug-in's objects are alive now, and how many were ever created.
    int32 liveObjects() const { return live.load(); }
    int32 objectsCreated() const { return created.load(); }

    // Protocol faults the objects noticed (processBlock while not processing, startUp twice, an
    // object destroyed while started or attached, ...), in order.
    std::vector<std::string> violations() const;

    // ---- used by the mock objects ----
    void noteViolation(const std::string& what);
    void objectCreated();
    void objectDestroyed();
    void registerComponent(MockComponent* object);
    void unregisterComponent(MockComponent* object);
    void registerController(MockController* object);
    void unregisterController(MockController* object);
    void registerView(MockView* object);
    void unregisterView(MockView* object);
    // The object a class with sameObjectEveryTime hands out (no reference added), or null; set by
    // the factory, forgotten when that object is destroyed.
    Orvanne::FUnknown* sharedObject(const FUID& classId) const;
    void shareObject(const FUID& classId, Orvanne::FUnknown* object, const MockObject* counted);
    void forgetSharedObject(const MockObject* counted);

private:
    MockPlugin(PluginConfig config, std::size_t logCapacity);

    PluginConfig configuration;
    CallLog calls;
    std::atomic<int32> live{0};
    std::atomic<int32> created{0};
    mutable std::mutex mutex;
    MockComponent* currentComponent = nullptr;
    MockController* currentController = nullptr;
    MockView* currentView = nullptr;
    std::vector<std::string> faults;
    struct Shared {
        FUID classId;
        Orvanne::FUnknown* object;
        const MockObject* counted;
    };
    std::vector<Shared> shared;
};

// A factory for a new mock plug-in made from config, holding one reference for the caller: what a
// test module's GetPluginFactory returns. The plug-in's state lives as long as its objects.
Orvanne::FUnknown* makeMockFactory(PluginConfig config);
// A new factory for an existing plug-in.
Orvanne::FUnknown* makeMockFactory(const std::shared_ptr<MockPlugin>& plugin);

// Mock objects alive in the whole process, of every plug-in.
int32 liveMockObjects();

// The counted base of every mock object: the reference count of the component model and the
// live-object bookkeeping. The final classes answer addRef and release with it.
class MockObject {
public:
    MockObject(const MockObject&) = delete;
    MockObject& operator=(const MockObject&) = delete;
    // Public only so that the last release can destroy the object; never delete one directly.
    virtual ~MockObject();

    // The current reference count. [any-thread]
    int32 referenceCount() const;
    MockPlugin& plugin() const { return *owner; }

protected:
    explicit MockObject(std::shared_ptr<MockPlugin> plugin);

    uint32 countUp();
    // Destroys the object when the count reaches 0.
    uint32 countDown();
    // True, with *obj set to null, when the configuration makes queries for iid answer resultOk
    // with null (PluginConfig::okButNullInterfaces).
    bool answersOkWithNull(const Orvanne::TUID iid, void** obj) const;
    // The frame of every mock object's queryInterface: logs "<label>.queryInterface" with the
    // interface's name, refuses a null obj (resultInvalidArgument), answers resultOk with null
    // where the configuration says so, else answer(); a failed answer leaves null in *obj.
    template <class Answer>
    Orvanne::ResultCode answerQuery(const char* label, const Orvanne::TUID iid, void** obj, Answer&& answer) {
        logQuery(label, iid);
        if (!obj) return Orvanne::resultInvalidArgument;
        if (answersOkWithNull(iid, obj)) return Orvanne::resultOk;
        const Orvanne::ResultCode result = answer();
        if (result != Orvanne::resultOk) *obj = nullptr;
        return result;
    }
    void logQuery(const char* label, const Orvanne::TUID iid) const;

    const std::shared_ptr<MockPlugin> owner;
    int32 refCount = 1;
};

} // namespace testsupport
