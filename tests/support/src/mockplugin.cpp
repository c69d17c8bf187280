/*
 * Holds what the mock objects of one plug-in share: configuration, call log, violations, object
 * counts and the current component, controller and view. The objects report here when they are
 * created and destroyed, and each MockObject keeps the plugin alive through its shared_ptr. The
 * registered pointers and the shared list hold no references, so destructors have to take
 * themselves out.
 */
#include "testsupport/mockplugin.h"

#include "testsupport/mockfactory.h"

#include "mockinternals.h"

#include "orvanne/funknown.h"

namespace testsupport {

namespace {
// Counts over all MockPlugin instances, while live covers a single one.
std::atomic<int32> liveInProcess{0};
} // namespace

int32 liveMockObjects() { return liveInProcess.load(); }

// ---- MockPlugin ----

MockPlugin::MockPlugin(PluginConfig config, std::size_t logCapacity)
    : configuration(std::move(config)), calls(logCapacity) {}

std::shared_ptr<MockPlugin> MockPlugin::create(PluginConfig config, std::size_t logCapacity) {
    // The plugin must belong to a shared_ptr, because makeFactory and createEditorView call
    // shared_from_this.
    return std::shared_ptr<MockPlugin>(new MockPlugin(std::move(config), logCapacity));
}

Orvanne::FUnknown* MockPlugin::makeFactory() {
    return static_cast<Orvanne::IPluginFactory*>(new MockFactory(shared_from_this()));
}

// The pointer comes without a reference and is good only while the component lives; the same goes
// for controller and view.
MockComponent* MockPlugin::component() const {
    std::lock_guard lock(mutex);
    return currentComponent;
}

MockController* MockPlugin::controller() const {
    std::lock_guard lock(mutex);
    return currentController;
}

MockView* MockPlugin::view() const {
    std::lock_guard lock(mutex);
    return currentView;
}

std::vector<std::string> MockPlugin::violations() const {
    std::lock_guard lock(mutex);
    return faults;
}

void MockPlugin::noteViolation(const std::string& what) {
    std::lock_guard lock(mutex);
    faults.push_back(what);
}

// created only grows, so it tells how many objects were ever made, while live falls again in
// objectDestroyed.
void MockPlugin::objectCreated() {
    ++live;
    ++created;
    ++liveInProcess;
}

void MockPlugin::objectDestroyed() {
    --live;
    --liveInProcess;
}

void MockPlugin::registerComponent(MockComponent* object) {
    std::lock_guard lock(mutex);
    currentComponent = object;
}

void MockPlugin::unregisterComponent(MockComponent* object) {
    std::lock_guard lock(mutex);
    // A newer component may have registered since. If A and then B registered, destroying A leaves
    // B current, and destroying B gives null rather than A.
    if (currentComponent == object) currentComponent = nullptr;
}

void MockPlugin::registerController(MockController* object) {
    std::lock_guard lock(mutex);
    currentController = object;
}

void MockPlugin::unregisterController(MockController* object) {
    std::lock_guard lock(mutex);
    if (currentController == object) currentController = nullptr;
}

void MockPlugin::registerView(MockView* object) {
    std::lock_guard lock(mutex);
    currentView = object;
}

void MockPlugin::unregisterView(MockView* object) {
    std::lock_guard lock(mutex);
    if (currentView == object) currentView = nullptr;
}

Orvanne::FUnknown* MockPlugin::sharedObject(const FUID& classId) const {
    std::lock_guard lock(mutex);
    for (const Shared& entry : shared)
        if (entry.classId == classId) return entry.object;
    return nullptr;
}

// Keeps object for handing out and counted as the key for removal. Neither is referenced, so an
// entry does not keep its object alive.
void MockPlugin::shareObject(const FUID& classId, Orvanne::FUnknown* object, const MockObject* counted) {
    std::lock_guard lock(mutex);
    shared.push_back({classId, object, counted});
}

void MockPlugin::forgetSharedObject(const MockObject* counted) {
    std::lock_guard lock(mutex);
    std::erase_if(shared, [counted](const Shared& entry) { return entry.counted == counted; });
}

Orvanne::FUnknown* makeMockFactory(PluginConfig config) {
    // The shared_ptr from create is gone after this statement; the factory's own copy keeps the
    // plugin alive.
    return MockPlugin::create(std::move(config))->makeFactory();
}

Orvanne::FUnknown* makeMockFactory(const std::shared_ptr<MockPlugin>& plugin) { return plugin->makeFactory(); }

// ---- MockObject ----

MockObject::MockObject(std::shared_ptr<MockPlugin> plugin) : owner(std::move(plugin)) { owner->objectCreated(); }

// owner is still held while this body runs and is let go only afterwards, so the last object may
// take the plugin with it.
MockObject::~MockObject() {
    owner->forgetSharedObject(this);
    owner->objectDestroyed();
}

int32 MockObject::referenceCount() const {
    // refCount is a plain integer that is changed atomically, so it is read atomically too.
    // atomic_ref needs a non-const object, hence the cast.
    return std::atomic_ref<int32>(const_cast<int32&>(refCount)).load();
}

uint32 MockObject::countUp() { return static_cast<uint32>(Orvanne::FUnknownPrivate::atomicAdd(refCount, 1)); }

uint32 MockObject::countDown() { return Orvanne::releaseCounted(this, refCount); }

void MockObject::logQuery(const char* label, const Orvanne::TUID iid) const {
    owner->log().record(label, "queryInterface", internal::interfaceName(iid));
}

bool MockObject::answersOkWithNull(const Orvanne::TUID iid, void** obj) const {
    // A listed interface sets *obj to null and gives true; for others *obj is not touched. obj
    // itself must not be null.
    for (const FUID& claimed : owner->config().okButNullInterfaces) {
        if (claimed == iid) {
            *obj = nullptr;
            return true;
        }
    }
    return false;
}

} // namespace testsupport
