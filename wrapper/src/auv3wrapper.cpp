// AUv3Wrapper: creation, plug-in instantiation and teardown.
#include "wrapper/auv3wrapper.h"

#include "hosting/nsdataibstream.h"
#include "hosting/plugincall.h"
#include "orvanne/mox/connectionpoint.h"
#include "platform/nslog.h"
#include "platform/nsrunloop.h"
#include "wrapper/moxbundle.h"

#include <algorithm>
#include <cstring>

namespace Orvanne::Mox {
namespace {

constexpr double timerInterval = 1.0 / 60.0;
constexpr std::size_t mpeNotesPerChannel = 16;
// More classes than this is no real factory but a broken count: the search for the processing
// class ends there, long before a count of a billion would let it.
constexpr int32 maxFactoryClasses = 1 << 16;

} // namespace

// The order of the steps counts: the host context is attached before the plug-in can call it, and
// buses, parameters, presets and state need the processor and controller that loadMox finds. A
// plug-in that does not load does not fail the creation: the result is still true, with those
// pointers null.
bool AUv3Wrapper::initWithComponentDescription(const platform::AudioComponentDescription& description,
                                               platform::AudioComponentInstantiationOptions options,
                                               platform::NSError* outError) {
    if (!AUAudioUnit::initWithComponentDescription(description, options, outError)) return false;
    // shared_from_this needs a shared_ptr that already owns the wrapper, so this work cannot move
    // into the constructor.
    const std::weak_ptr<AUv3Wrapper> weakSelf = std::static_pointer_cast<AUv3Wrapper>(shared_from_this());

    componentHelper->attach(weakSelf, parameters.edits(), &engine->hostToProcessor.renderThread);

    // The timer holds the wrapper weakly: a host that drops the wrapper destroys it, and the
    // destructor stops the timer.
    timer = platform::NSTimer::timerWithTimeInterval(timerInterval, true, [weakSelf](platform::NSTimer&) {
        // The lock keeps the wrapper alive for the whole tick; once the wrapper is gone a tick
        // does nothing.
        if (const auto self = weakSelf.lock()) {
            self->parameters.onTimer();
            self->followBypassParameter();
            self->componentHelper->runDeferredRestarts(*self);
            self->engine->failures.report();
        }
    });
    // The common modes let the timer fire while the run loop tracks a menu or a drag, too.
    platform::NSRunLoop::mainRunLoop().addTimer(timer, platform::NSRunLoopCommonModes);

    canProcessInPlaceValue = false;
    renderingOfflineValue = false;

    hostAppContext->attach();

    buses.readChannelCapabilities();

    loadMox();
    // Must follow loadMox, as it hands componentHelper to the controller, and come before the MPE
    // setup below, as it also fetches midiMapping.
    initializeBusses();
    // The bridge's handlers expire with this wrapper, not later: they share its count.
    parameters.attach(std::shared_ptr<ParameterBridge>(shared_from_this(), &parameters), this, _editcontroller);
    parameters.updateParameters();
    presets.loadPresetList(_editcontroller);
    state.attach(audioProcessor.get(), _editcontroller);

    engine->setProcessor(audioProcessor.get());
    mpeProcessor = std::make_unique<MPE::Processor>(&engine->mpeHandler, mpeNotesPerChannel);
    MPEHandler::Context& mpe = engine->mpeHandlerContext;
    mpe.mpeProcessor = mpeProcessor.get();
    // The mailbox starts from the processor's own zone. This comes before useMPE, after which the
    // plug-in can post zones of its own that a later reset could undo.
    mpe.zoneMailbox.reset(mpeProcessor->getSetup());
    mpe.midiMapping = midiMapping;
    // This pointer shares the engine's count but points at the context inside it, so a plug-in
    // that keeps the host context longer than the wrapper still reaches live memory.
    hostAppContext->useMPE(std::shared_ptr<MPEHandler::Context>(engine, &mpe));

    onNoteExpressionChanged();
    // The starting value for followBypassParameter, which tells hosts of a change only when the
    // bypass differs from the one stored here.
    bypassReported.store(shouldBypassEffect());
    return true;
}

void AUv3Wrapper::restart(RestartMailbox::Kind kind) {
    switch (kind) {
    case RestartMailbox::Kind::parameterValues: parameters.syncParameterValuesBehindHostChanges(); break;
    case RestartMailbox::Kind::parameterTitles: parameters.onParamTitlesChanged(); break;
    case RestartMailbox::Kind::noteExpression: onNoteExpressionChanged(); break;
    case RestartMailbox::Kind::latency: onLatencyChanged(); break;
    }
}

// Takes the first audio class the factory can create, starts it, then finds its controller: the
// same object, or one of a separate class. Each early return leaves the members as far as they
// got; with a processor but no controller, initializeBusses builds two empty bus arrays.
void AUv3Wrapper::loadMox() {
    IPtr<FUnknown> factory(GetPluginFactory());
    if (!factory) return;
    FUnknownPtr<IPluginFactory2> factory2(factory);
    factory.reset();
    if (!factory2) return;

    // The count is asked again before every index, as the factory's list may change meanwhile.
    bool capTold = false;
    // A count of 1000000000 is logged once, thanks to capTold, and becomes 65536; zero or a
    // negative count ends the loop at once.
    const auto classCount = [&] {
        const int32 count = callPlugin("IPluginFactory::classCount", 0, [&] { return factory2->classCount(); });
        if (count > maxFactoryClasses && !capTold) {
            capTold = true;
            platform::NSLog("plug-in misbehaving: its factory reports %@ classes; only the first %@ are looked at",
                            count, maxFactoryClasses);
        }
        return std::min(count, maxFactoryClasses);
    };
    for (int32 i = 0; i < classCount(); ++i) {
        ClassInfoRecord info;
        // Zeroed so that a field the plug-in leaves alone reads as empty text.
        std::memset(&info, 0, sizeof(info));
        if (callPlugin("IPluginFactory2::describeClassExtended", resultInternalError,
                       [&] { return factory2->describeClassExtended(i, info); }) != resultOk)
            continue;
        info.category[sizeof(info.category) - 1] = 0; // a plug-in that fills all 32 bytes
        if (std::strcmp(info.category, audioModuleClassCategory) != 0) continue;
        void* object = nullptr;
        if (callPlugin("IPluginFactory::createObject", resultInternalError,
                       [&] { return factory2->createObject(info.classId, IAudioProcessor::iid.data, &object); }) !=
                resultOk ||
            !object)
            continue;
        audioProcessor = static_cast<IAudioProcessor*>(object);
        break;
    }
    if (!audioProcessor) return;

    {
        FUnknownPtr<IPluginBase> base(audioProcessor);
        if (!base || callPlugin("IPluginBase::startUp", resultInternalError,
                                [&] { return base->startUp(hostAppContext->wrapperFace()); }) != resultOk)
            return;
    }

    void* controllerObject = nullptr;
    // A successful query adds a reference, which the destructor releases. A single object needs no
    // second startUp, connection or state transfer, hence the return.
    if (audioProcessor->queryInterface(IEditController::iid.data, &controllerObject) == resultOk && controllerObject) {
        _editcontroller = static_cast<IEditController*>(controllerObject); // a single object
        return;
    }

    FUnknownPtr<IComponent> component(audioProcessor);
    if (!component) return;
    TUID controllerClass{};
    if (callPlugin("IComponent::controllerClassId", resultInternalError,
                   [&] { return component->controllerClassId(controllerClass); }) != resultOk)
        return;
    controllerObject = nullptr;
    if (callPlugin("IPluginFactory::createObject", resultInternalError,
                   [&] {
                       return factory2->createObject(controllerClass, IEditController::iid.data, &controllerObject);
                   }) != resultOk ||
        !controllerObject)
        return;
    _editcontroller = static_cast<IEditController*>(controllerObject);
    if (callPlugin("IEditController::startUp", resultInternalError,
                   [this] { return _editcontroller->startUp(hostAppContext->wrapperFace()); }) != resultOk) {
        // Releasing and clearing the pointer makes the rest of the wrapper treat this as a plug-in
        // without a controller.
        _editcontroller->release();
        _editcontroller = nullptr;
        return;
    }

    {
        FUnknownPtr<IConnectionPoint> controllerPoint(_editcontroller);
        FUnknownPtr<IConnectionPoint> componentPoint(audioProcessor);
        // Connection points are optional, and the results are not checked: a pair that does not
        // connect still loads.
        if (controllerPoint && componentPoint) {
            callPlugin("IConnectionPoint::connectTo", resultInternalError,
                       [&] { return controllerPoint->connectTo(componentPoint); });
            callPlugin("IConnectionPoint::connectTo", resultInternalError,
                       [&] { return componentPoint->connectTo(controllerPoint); });
        }
    }

    // The controller starts from the component's state. Both streams live on the heap, counted: a
    // plug-in may keep either one and use it after its call has returned.
    const auto bytes = platform::NSMutableData::data();
    ResultCode saved = resultFalse;
    {
        FUnknownPtr<IComponent> saver(audioProcessor);
        IPtr<NSMutableDataIBStream> writer(new NSMutableDataIBStream(bytes));
        if (saver)
            saved = callPlugin("IComponent::saveState", resultInternalError,
                               [&] { return saver->saveState(writer.get()); });
    }
    // Also reached with resultFalse when there is no IComponent to save from; the controller then
    // keeps its own defaults.
    if (saved != resultOk) return;
    IPtr<NSDataIBStream> reader(new NSDataIBStream(bytes));
    callPlugin("IEditController::loadComponentState", resultInternalError,
               [&] { return _editcontroller->loadComponentState(reader.get()); });
}

// Callbacks and rendering are cut off first, then the plug-in is taken down: connections,
// controller, processor. The engine may live on in a render block, so its pointers into the
// plug-in are cleared on the way.
AUv3Wrapper::~AUv3Wrapper() {
    hostAppContext->detach();
    componentHelper->detach();
    // A host may drop the audio unit without deallocating its render resources.
    engine->close();
    // What the render thread could not say itself.
    engine->failures.reportNow();
    if (audioProcessor) {
        // A processor that is its own controller was never connected in loadMox, so there is
        // nothing to disconnect.
        FUnknownPtr<IEditController> single(audioProcessor);
        if (!single) {
            FUnknownPtr<IConnectionPoint> controllerPoint(_editcontroller);
            FUnknownPtr<IConnectionPoint> componentPoint(audioProcessor);
            if (controllerPoint && componentPoint) {
                callPlugin("IConnectionPoint::disconnectFrom", resultInternalError,
                           [&] { return controllerPoint->disconnectFrom(componentPoint); });
                callPlugin("IConnectionPoint::disconnectFrom", resultInternalError,
                           [&] { return componentPoint->disconnectFrom(controllerPoint); });
            }
        }
    }
    // Released before the count test below: if the controller itself implements the mapping, this
    // reference would raise the count and shutDown would be skipped.
    if (midiMapping) {
        midiMapping->release();
        midiMapping = nullptr;
        engine->mpeHandlerContext.midiMapping = nullptr;
    }
    if (_editcontroller) {
        callPlugin("IEditController::attachComponentHandler", resultInternalError,
                   [this] { return _editcontroller->attachComponentHandler(nullptr); });
        // Shut it down only when no one else (a single object's processing half) holds it.
        if (_editcontroller->addRef() == 2)
            callPlugin("IEditController::shutDown", resultInternalError,
                       [this] { return _editcontroller->shutDown(); });
        // One release for the addRef in the test, one for the reference held since loadMox.
        _editcontroller->release();
        _editcontroller->release();
        _editcontroller = nullptr;
    }
    if (audioProcessor) {
        // A render block the host still holds keeps the engine, which must not reach the plug-in.
        engine->setProcessor(nullptr);
        state.close();
        FUnknownPtr<IPluginBase> base(audioProcessor);
        if (base) callPlugin("IPluginBase::shutDown", resultInternalError, [&] { return base->shutDown(); });
        // The queried reference goes first, so that audioProcessor's is the last the wrapper
        // holds.
        base.reset();
        audioProcessor.reset();
    }
    parameters.close();
    // Null when the base class refused the creation, since the destructor runs then too.
    // Invalidating takes the timer off the run loop, which would otherwise keep it firing.
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
}

} // namespace Orvanne::Mox
