// The mock plug-ins as a host meets them: creation through the factory, the order of calls across
// component and controller, the single object, and reference counting down to no live object.
#include "hostfakes.h"

#include "testsupport/mockcomponent.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockfactory.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"
#include "testsupport/mockview.h"

#include "orvanne/iptr.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/component.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/unitinfo.h"
#include "testsupport/bytes.h"

#include <gtest/gtest.h>

using namespace Orvanne;
using namespace Orvanne::Mox;
using namespace testsupport;

namespace {

using Names = std::vector<std::string>;

// createObject hands over an interface pointer that already carries one reference, and the IPtr
// constructor adopts it without adding another, so a fresh object has a count of 1. A failing
// result gives an empty pointer, and so does success with a null answer; callers therefore test
// get() before use.
template <class I>
IPtr<I> create(IPluginFactory* factory, const FUID& classId) {
    void* object = nullptr;
    if (factory->createObject(classId.data, I::iid.data, &object) != resultOk) return {};
    return IPtr<I>(static_cast<I*>(object));
}

using Blobs = std::vector<std::vector<std::uint8_t>>;


} // namespace

// The instantiation and teardown a wrapper performs on a plug-in with a separate controller.
TEST(MockLifecycle, LogsTheCallsOfBothHalvesInOneOrderAndEndsWithNothingAlive) {
    auto plugin = MockPlugin::create(stereoEffectConfig());
    hostfakes::Context context;
    hostfakes::Handler handler;
    {
        // The inner scope makes the host's smart pointers let go before the counters below are
        // read. The plug-in object is declared outside it and so outlives the objects whose deaths
        // it counts.
        IPtr<FUnknown> module(plugin->makeFactory());
        FUnknownPtr<IPluginFactory2> factory(module);
        ASSERT_NE(factory.get(), nullptr);
        ClassInfoRecord info{};
        ASSERT_EQ(factory->describeClassExtended(0, info), resultOk);
        EXPECT_STREQ(info.category, audioModuleClassCategory);

        IPtr<IAudioProcessor> processor = create<IAudioProcessor>(factory, FUID(info.classId));
        ASSERT_NE(processor.get(), nullptr);
        // The temporary FUnknownPtr queries for IPluginBase and gives its reference back at the
        // end of the statement, so the checks add nothing to the final count.
        EXPECT_EQ(FUnknownPtr<IPluginBase>(processor)->startUp(&context), resultOk);
        EXPECT_EQ(FUnknownPtr<IEditController>(processor).get(), nullptr) << "a separate controller is not the component";
        FUnknownPtr<IComponent> component(processor);
        // The controller's class comes from the component, not from the factory's list, which is
        // why controllerClassId shows up in the log between the two createObject calls.
        TUID controllerClass{};
        ASSERT_EQ(component->controllerClassId(controllerClass), resultOk);
        IPtr<IEditController> controller = create<IEditController>(factory, FUID(controllerClass));
        ASSERT_NE(controller.get(), nullptr);
        EXPECT_EQ(controller->startUp(&context), resultOk);
        FUnknownPtr<IConnectionPoint> componentPoint(processor);
        FUnknownPtr<IConnectionPoint> controllerPoint(controller);
        controllerPoint->connectTo(componentPoint);
        componentPoint->connectTo(controllerPoint);
        hostfakes::MemoryStream stream;
        EXPECT_EQ(component->saveState(&stream), resultOk);
        // Writing the state left the stream position behind the last byte. Without the rewind the
        // controller would read from the end and the CSTATE comparison below would fail.
        stream.seek(0, seekFromStart, nullptr);
        controller->loadComponentState(&stream);
        controller->attachComponentHandler(&handler);

        // The factory, the component and the controller write to one shared log, so a single list
        // fixes their order relative to each other. Interface queries don't appear in it. The
        // parentheses around the expected list keep the preprocessor from taking its commas as
        // separators between macro arguments.
        EXPECT_EQ(plugin->log().names(),
                  (Names{"factory.describeClassExtended", "factory.createObject", "component.startUp",
                         "component.controllerClassId", "factory.createObject", "controller.startUp",
                         "controller.connectTo", "component.connectTo", "component.saveState",
                         "controller.loadComponentState", "controller.attachComponentHandler"}))
            << plugin->log().text();
        EXPECT_EQ(plugin->controller()->loadedComponentStates(), Blobs{bytesOf("CSTATE")});
        EXPECT_EQ(plugin->controller()->componentHandler(), &handler);
        EXPECT_EQ(plugin->component()->hostContext(), &context);

        // Both directions have to be undone while the host still holds both halves. After that the
        // handler is cleared, and the controller shuts down before the component, so that no
        // violation is recorded.
        controllerPoint->disconnectFrom(componentPoint);
        componentPoint->disconnectFrom(controllerPoint);
        controller->attachComponentHandler(nullptr);
        controller->shutDown();
        FUnknownPtr<IPluginBase>(processor)->shutDown();
    }
    // Three objects were created: the factory, the component and the controller. The context and
    // handler fakes start with a count of 1 of their own, so 1 here means the plug-in holds
    // nothing more. The plug-in's component() turns null once the object dies, so a raw pointer
    // taken from it must not be kept past that point.
    EXPECT_EQ(plugin->liveObjects(), 0);
    EXPECT_EQ(plugin->objectsCreated(), 3);
    EXPECT_EQ(liveMockObjects(), 0);
    EXPECT_EQ(context.count(), 1) << "every reference to the host context was given back";
    EXPECT_EQ(handler.count(), 1);
    EXPECT_EQ(plugin->violations(), Names{});
    EXPECT_EQ(plugin->component(), nullptr);
}

// Connected halves hold each other, as real ones do: a host that forgets to disconnect leaks
// both, and the live-object counters show it.
TEST(MockLifecycle, HalvesLeftConnectedStayAlive) {
    auto plugin = MockPlugin::create(stereoEffectConfig());
    {
        IPtr<FUnknown> module(plugin->makeFactory());
        FUnknownPtr<IPluginFactory> factory(module);
        IPtr<IAudioProcessor> processor = create<IAudioProcessor>(factory, stereoEffectComponentClass);
        IPtr<IEditController> controller = create<IEditController>(factory, stereoEffectControllerClass);
        FUnknownPtr<IConnectionPoint> componentPoint(processor);
        FUnknownPtr<IConnectionPoint> controllerPoint(controller);
        controllerPoint->connectTo(componentPoint);
        componentPoint->connectTo(controllerPoint);
    }
    // The factory died with the scope, which leaves the two halves. The one reference on the
    // component is the controller's hold on its peer.
    EXPECT_EQ(plugin->liveObjects(), 2);
    EXPECT_EQ(plugin->component()->referenceCount(), 1);

    // Cleaning up the test's own leak: hold both, let each side go of the other, drop both.
    MockComponent* component = plugin->component();
    MockController* controller = plugin->controller();
    // shared() adds a reference to a borrowed pointer, whereas the plain constructor would adopt
    // one. The holds are needed because each half is otherwise kept alive only by the other: the
    // first disconnectFrom would drop the controller's last reference, and the next line would
    // then call a destroyed object.
    auto controllerPoint = IPtr<IConnectionPoint>::shared(component->connectedPeer());
    auto componentPoint = IPtr<IConnectionPoint>::shared(controller->connectedPeer());
    component->disconnectFrom(controllerPoint);
    controller->disconnectFrom(componentPoint);
    // Nothing has died yet, since the two local pointers now hold the only references. Each reset
    // then destroys one half.
    EXPECT_EQ(plugin->liveObjects(), 2);
    controllerPoint.reset();
    componentPoint.reset();
    EXPECT_EQ(plugin->liveObjects(), 0);
}

TEST(MockLifecycle, SingleObjectAnswersBothInterfacesWithOneCount) {
    auto plugin = MockPlugin::create(singleObjectConfig());
    hostfakes::Context context;
    {
        IPtr<FUnknown> module(plugin->makeFactory());
        FUnknownPtr<IPluginFactory> factory(module);
        ASSERT_EQ(factory->classCount(), 1);
        IPtr<IAudioProcessor> processor = create<IAudioProcessor>(factory, stereoEffectComponentClass);
        ASSERT_NE(processor.get(), nullptr);
        FUnknownPtr<IEditController> controller(processor);
        ASSERT_NE(controller.get(), nullptr);
        // Asking the processor for IEditController succeeds here without a second createObject.
        // The same query on the component with a separate controller gives null.
        EXPECT_EQ(plugin->liveObjects(), 2) << "the factory and one object";

        // Two interface pointers to one object may differ in address, so they can't be compared
        // directly. By the COM identity rule, a query for FUnknown gives the same pointer
        // whichever interface it goes through, and that is the comparison made here.
        FUnknownPtr<FUnknown> identityOfProcessor(processor);
        FUnknownPtr<FUnknown> identityOfController(controller.get());
        EXPECT_EQ(identityOfProcessor.get(), identityOfController.get());
        // The four references are processor, controller and the two identity pointers. The
        // component and controller accessors report the same 4 because they look at one shared
        // count.
        EXPECT_EQ(plugin->component()->referenceCount(), 4);
        EXPECT_EQ(plugin->controller()->referenceCount(), 4);
        EXPECT_NE(FUnknownPtr<IUnitInfo>(processor).get(), nullptr) << "the controller's optional interfaces too";

        // One startUp and one shutDown serve both roles. The log names them as component calls,
        // and no controller.startUp is expected, while the controller's own methods are still
        // logged under its name.
        EXPECT_EQ(FUnknownPtr<IPluginBase>(processor)->startUp(&context), resultOk);
        EXPECT_EQ(controller->countParameters(), 4);
        FUnknownPtr<IPluginBase>(processor)->shutDown();
        EXPECT_EQ(plugin->log().names(),
                  (Names{"factory.classCount", "factory.createObject", "component.startUp",
                         "controller.countParameters", "component.shutDown"}));
    }
    EXPECT_EQ(plugin->liveObjects(), 0);
    EXPECT_EQ(context.count(), 1);
    EXPECT_EQ(plugin->violations(), Names{});
}

TEST(MockLifecycle, CreateObjectAnswersTheInterfaceAskedForOrNothing) {
    PluginConfig config = stereoEffectConfig();
    const FUID failing(1, 2, 3, 4);
    const FUID listedOnly(5, 6, 7, 8);
    // The last value is the code that createObject answers with for this class. The class after it
    // is listed by the factory too, but creates nothing and answers resultFalse.
    config.factory.classes.push_back({failing, audioModuleClassCategory, "Broken", MockClassKind::component,
                                      resultOk, resultInternalError});
    config.factory.classes.push_back({listedOnly, "Other Class", "Listed", MockClassKind::nothing});
    auto plugin = MockPlugin::create(config);
    IPtr<FUnknown> module(plugin->makeFactory());
    FUnknownPtr<IPluginFactory> factory(module);

    struct Case {
        const char* what;
        FUID classId;
        const uint8* iid;
        ResultCode expected;
    };
    const Case cases[] = {
        {"component as processor", stereoEffectComponentClass, IAudioProcessor::iid.data, resultOk},
        {"component as component", stereoEffectComponentClass, IComponent::iid.data, resultOk},
        {"component as controller", stereoEffectComponentClass, IEditController::iid.data, resultNoInterface},
        {"controller as controller", stereoEffectControllerClass, IEditController::iid.data, resultOk},
        {"controller as processor", stereoEffectControllerClass, IAudioProcessor::iid.data, resultNoInterface},
        {"unknown class", FUID(9, 9, 9, 9), IAudioProcessor::iid.data, resultInvalidArgument},
        {"failing class", failing, IAudioProcessor::iid.data, resultInternalError},
        {"class that creates nothing", listedOnly, FUnknown::iid.data, resultFalse},
    };
    for (const Case& c : cases) {
        // The pointer starts as a non-null marker, so the null check in the failing cases proves
        // that createObject cleared it and didn't just leave it alone.
        void* object = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(factory->createObject(c.classId.data, c.iid, &object), c.expected) << c.what;
        if (c.expected == resultOk) {
            ASSERT_NE(object, nullptr) << c.what;
            EXPECT_EQ(plugin->liveObjects(), 2) << c.what;
            auto* answer = static_cast<FUnknown*>(object);
            // release returns the count that remains. Zero means the object is gone, so the live
            // count falls from 2 back to 1 and every case starts with the factory alone.
            EXPECT_EQ(answer->release(), 0u) << c.what << ": the caller held the only reference";
        } else {
            EXPECT_EQ(object, nullptr) << c.what;
        }
        EXPECT_EQ(plugin->liveObjects(), 1) << c.what << ": only the factory is left";
    }

    // The factory already exists at this point, so the changed answer shows that it consults the
    // configuration on each query instead of fixing it at creation.
    plugin->config().factory.answersFactory2 = false;
    EXPECT_EQ(FUnknownPtr<IPluginFactory2>(module).get(), nullptr);
    EXPECT_NE(FUnknownPtr<IPluginFactory>(module).get(), nullptr);
}

// Answers that claim success and hand out nothing, for hosts that must survive them.
TEST(MockLifecycle, SuccessWithANullAnswerIsAvailableOnDemand) {
    PluginConfig config = stereoEffectConfig();
    // Entry 1 is the controller class, as the createObject call below shows. The component class
    // is left alone and can still be created; only its answer to an IComponent query is null.
    config.factory.classes[1].createAnswersNull = true;
    config.okButNullInterfaces = {IComponent::iid};
    auto plugin = MockPlugin::create(config);
    IPtr<FUnknown> module(plugin->makeFactory());
    FUnknownPtr<IPluginFactory> factory(module);

    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createObject(stereoEffectControllerClass.data, IEditController::iid.data, &object), resultOk);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(plugin->liveObjects(), 1);

    IPtr<IAudioProcessor> processor = create<IAudioProcessor>(factory, stereoEffectComponentClass);
    ASSERT_NE(processor.get(), nullptr);
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(processor->queryInterface(IComponent::iid.data, &object), resultOk);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(plugin->component()->referenceCount(), 1) << "no reference was added";
}

// Whatever a host hands the plug-in (context, handler, frame) is given back when the objects die,
// even when the host skips the orderly teardown; the skipped steps show up as violations.
TEST(MockLifecycle, KeptReferencesAreGivenBackAndSkippedTeardownIsReported) {
    auto plugin = MockPlugin::create(stereoEffectConfig());
    hostfakes::Context context;
    hostfakes::Handler handler;
    hostfakes::Frame frame;
    {
        IPtr<FUnknown> module(makeMockFactory(plugin));
        FUnknownPtr<IPluginFactory> factory(module);
        IPtr<IEditController> controller = create<IEditController>(factory, stereoEffectControllerClass);
        controller->startUp(&context);
        controller->attachComponentHandler(&handler);
        IPtr<IPlugView> view(controller->createEditorView("editor"));
        ASSERT_NE(view.get(), nullptr);
        EXPECT_EQ(view->supportsPlatformType("NSView"), resultOk);
        EXPECT_EQ(view->supportsPlatformType("HWND"), resultFalse);
        view->setPlugFrame(&frame);
        view->attachToParent(reinterpret_cast<void*>(0x1234), "NSView");
        // Each fake counts its own reference plus one kept by the plug-in: the context by the
        // controller's startUp, the handler by attachComponentHandler and the frame by
        // setPlugFrame.
        EXPECT_EQ(context.count(), 2);
        EXPECT_EQ(handler.count(), 2);
        EXPECT_EQ(frame.count(), 2);

        // The plug-in's side: an edit gesture and a resize request reach the host's objects.
        IComponentHandler* kept = plugin->controller()->componentHandler();
        kept->beginEdit(100);
        kept->performEdit(100, 0.25);
        kept->endEdit(100);
        // Each entry holds the kind of call, the parameter id and the value. The begin and end
        // calls carry no value, so theirs stays 0.
        EXPECT_EQ(handler.edits, (std::vector<hostfakes::Edit>{{'b', 100, 0}, {'p', 100, 0.25}, {'e', 100, 0}}));
        // The rectangle is given as left, top, right, bottom, so the width the frame sees is 310 -
        // 10 = 300.
        EXPECT_EQ(plugin->view()->requestResize({10, 20, 310, 220}), resultOk);
        ASSERT_EQ(frame.requests.size(), 1u);
        EXPECT_EQ(frame.requests[0].width(), 300);
        EXPECT_EQ(frame.views[0], view.get());

        EXPECT_EQ(controller->createEditorView("other"), nullptr);
        EXPECT_EQ(controller->createEditorView(nullptr), nullptr);
    }
    EXPECT_EQ(plugin->liveObjects(), 0);
    EXPECT_EQ(context.count(), 1);
    EXPECT_EQ(handler.count(), 1);
    EXPECT_EQ(frame.count(), 1);
    // Locals are destroyed in reverse order of declaration, so the view goes before the controller
    // and the two violations come in that order. No component was created, so none is reported for
    // it.
    EXPECT_EQ(plugin->violations(), (Names{"view destroyed while attached (no detachFromParent)",
                                           "controller destroyed while started (no shutDown)"}));
}
