// AUv3Wrapper: creation, plug-in instantiation and teardown.
#include "wrapper/auv3wrapper.h"

#include "hosting/nsdataibstream.h"
#include "orvanne/mox/connectionpoint.h"
#include "platform/nsbundle.h"
#include "platform/nsrunloop.h"
#include "wrapper/moxbundle.h"

#include <algorithm>
#include <cstring>

namespace Orvanne::Mox {
namespace {

constexpr double timerInterval = 1.0 / 60.0;
constexpr std::size_t mpeNotesPerChannel = 16;

} // namespace

bool AUv3Wrapper::initWithComponentDescription(const platform::AudioComponentDescription& description,
                                               platform::AudioComponentInstantiationOptions options,
                                               platform::NSError* outError) {
    if (!AUAudioUnit::initWithComponentDescription(description, options, outError)) return false;
    const std::weak_ptr<AUv3Wrapper> weakSelf = std::static_pointer_cast<AUv3Wrapper>(shared_from_this());

    componentHelper.auv3Wrapper = weakSelf;

    // The timer holds the wrapper weakly: a host that drops the wrapper destroys it, and the
    // destructor stops the timer.
    timer = platform::NSTimer::timerWithTimeInterval(timerInterval, true, [weakSelf](platform::NSTimer&) {
        if (const auto self = weakSelf.lock()) self->parameters.onTimer();
    });
    platform::NSRunLoop::mainRunLoop().addTimer(timer, platform::NSRunLoopCommonModes);

    canProcessInPlaceValue = false;
    renderingOfflineValue = false;

    hostAppContext.wrapper = weakSelf;

    readChannelCapabilities();

    loadMox();
    initializeBusses();
    // The bridge's handlers expire with this wrapper, not later: they share its count.
    parameters.attach(std::shared_ptr<ParameterBridge>(shared_from_this(), &parameters), this, _editcontroller);
    parameters.updateParameters();
    presets.load(_editcontroller);
    state.attach(audioProcessor.get(), _editcontroller);

    engine->setProcessor(audioProcessor.get());
    mpeProcessor = std::make_unique<MPE::Processor>(&engine->mpeHandler, mpeNotesPerChannel);
    MPEHandler::Context& mpe = engine->mpeHandlerContext;
    mpe.mpeProcessor = mpeProcessor.get();
    mpe.zoneMailbox.reset(mpeProcessor->getSetup());
    mpe.midiMapping = midiMapping;

    onNoteExpressionChanged();
    return true;
}

void AUv3Wrapper::readChannelCapabilities() {
    channelCapabilitiesArray.clear();
    // The main bundle's, as the plug-in is searched there first; inside a host that does not carry
    // the key (an extension loaded in-process), the bundle around this code, the extension's.
    // The text lives in its bundle's dictionary: the bundle is held while it is read.
    std::shared_ptr<platform::NSBundle> bundle = platform::NSBundle::mainBundle();
    const std::string* text = bundle ? bundle->objectForInfoDictionaryKey("SupportedNumChannels").string() : nullptr;
    if (!text && (bundle = MOXBundle::codeBundle()))
        text = bundle->objectForInfoDictionaryKey("SupportedNumChannels").string();
    if (!text) return;
    // One number per character: a digit gives its value, anything else 0.
    for (char c : *text) channelCapabilitiesArray.push_back(c >= '0' && c <= '9' ? c - '0' : 0);
}

void AUv3Wrapper::loadMox() {
    IPtr<FUnknown> factory(GetPluginFactory());
    if (!factory) return;
    FUnknownPtr<IPluginFactory2> factory2(factory);
    factory.reset();
    if (!factory2) return;

    // More classes than this is no real factory but a broken count; asking on would hang.
    constexpr int32 maxFactoryClasses = 1 << 16;
    const int32 classCount = std::min(factory2->classCount(), maxFactoryClasses);
    for (int32 i = 0; i < classCount; ++i) {
        ClassInfoRecord info;
        std::memset(&info, 0, sizeof(info));
        if (factory2->describeClassExtended(i, info) != resultOk) continue;
        info.category[sizeof(info.category) - 1] = 0; // a plug-in that fills all 32 bytes
        if (std::strcmp(info.category, audioModuleClassCategory) != 0) continue;
        void* object = nullptr;
        if (factory2->createObject(info.classId, IAudioProcessor::iid.data, &object) != resultOk || !object) continue;
        audioProcessor = static_cast<IAudioProcessor*>(object);
        break;
    }
    if (!audioProcessor) return;

    {
        FUnknownPtr<IPluginBase> base(audioProcessor);
        if (!base || base->startUp(hostAppContext.wrapperFace()) != resultOk) return;
    }

    void* controllerObject = nullptr;
    if (audioProcessor->queryInterface(IEditController::iid.data, &controllerObject) == resultOk && controllerObject) {
        _editcontroller = static_cast<IEditController*>(controllerObject); // a single object
        return;
    }

    FUnknownPtr<IComponent> component(audioProcessor);
    if (!component) return;
    TUID controllerClass{};
    if (component->controllerClassId(controllerClass) != resultOk) return;
    controllerObject = nullptr;
    if (factory2->createObject(controllerClass, IEditController::iid.data, &controllerObject) != resultOk ||
        !controllerObject)
        return;
    _editcontroller = static_cast<IEditController*>(controllerObject);
    if (_editcontroller->startUp(hostAppContext.wrapperFace()) != resultOk) {
        _editcontroller->release();
        _editcontroller = nullptr;
        return;
    }

    {
        FUnknownPtr<IConnectionPoint> controllerPoint(_editcontroller);
        FUnknownPtr<IConnectionPoint> componentPoint(audioProcessor);
        if (controllerPoint && componentPoint) {
            controllerPoint->connectTo(componentPoint);
            componentPoint->connectTo(controllerPoint);
        }
    }

    // The controller starts from the component's state. Both streams live on the heap, counted: a
    // plug-in may keep either one and use it after its call has returned.
    const auto bytes = platform::NSMutableData::data();
    ResultCode saved = resultFalse;
    {
        FUnknownPtr<IComponent> saver(audioProcessor);
        IPtr<NSMutableDataIBStream> writer(new NSMutableDataIBStream(bytes));
        if (saver) saved = saver->saveState(writer.get());
    }
    if (saved != resultOk) return;
    IPtr<NSDataIBStream> reader(new NSDataIBStream(bytes));
    _editcontroller->loadComponentState(reader.get());
}

AUv3Wrapper::~AUv3Wrapper() {
    // A host may drop the audio unit without deallocating its render resources.
    engine->close();
    if (audioProcessor) {
        FUnknownPtr<IEditController> single(audioProcessor);
        if (!single) {
            FUnknownPtr<IConnectionPoint> controllerPoint(_editcontroller);
            FUnknownPtr<IConnectionPoint> componentPoint(audioProcessor);
            if (controllerPoint && componentPoint) {
                controllerPoint->disconnectFrom(componentPoint);
                componentPoint->disconnectFrom(controllerPoint);
            }
        }
    }
    if (midiMapping) {
        midiMapping->release();
        midiMapping = nullptr;
        engine->mpeHandlerContext.midiMapping = nullptr;
    }
    if (_editcontroller) {
        _editcontroller->attachComponentHandler(nullptr);
        // Shut it down only when no one else (a single object's processing half) holds it.
        if (_editcontroller->addRef() == 2) _editcontroller->shutDown();
        _editcontroller->release();
        _editcontroller->release();
        _editcontroller = nullptr;
    }
    if (audioProcessor) {
        // A render block the host still holds keeps the engine, which must not reach the plug-in.
        engine->setProcessor(nullptr);
        state.close();
        FUnknownPtr<IPluginBase> base(audioProcessor);
        if (base) base->shutDown();
        base.reset();
        audioProcessor.reset();
    }
    parameters.close();
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
}

} // namespace Orvanne::Mox
