#include "view/auv3wrapperviewcontroller.h"

#include "hosting/plugincall.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "platform/nsbundle.h"
#include "platform/nslog.h"
#include "platform/nsview.h"
#include "view/audiocomponententry.h"
#include "view/editorgeometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Orvanne::Mox {
namespace {

// The bundle of the file this code was linked into: an extension's when its library is loaded
// into a host, an application's when linked into it. Not the main bundle, which is the host's.
std::shared_ptr<platform::NSBundle> bundleOfThisCode() {
    return platform::NSBundle::bundleForAddress(reinterpret_cast<const void*>(&bundleOfThisCode));
}

// A plug-in's answer as the log names it.
std::string resultCodeText(ResultCode answer) {
    switch (answer) {
    case resultNoInterface: return "resultNoInterface";
    case resultOk: return "resultOk";
    case resultFalse: return "resultFalse";
    case resultInvalidArgument: return "resultInvalidArgument";
    case resultNotImplemented: return "resultNotImplemented";
    case resultInternalError: return "resultInternalError";
    default: return "the result code " + std::to_string(answer);
    }
}

} // namespace

AUv3WrapperViewController::AUv3WrapperViewController() = default;

AUv3WrapperViewController::~AUv3WrapperViewController() {
    // Torn down in this order: the editor (while its parent window still exists), the edit
    // controller, the audio unit, then the view.
    struct Leftovers {
        Editor editor;
        IPtr<IEditController> editController;
        std::shared_ptr<AUv3Wrapper> audioUnit;
        std::shared_ptr<platform::NSView> view;

        void release() {
            editor.takeDown();
            editController.reset();
            audioUnit.reset();
            view.reset();
        }
    };
    auto leftovers = std::make_shared<Leftovers>();
    leftovers->editor = std::exchange(editor, Editor{});
    leftovers->editController = std::move(editController);
    leftovers->audioUnit = std::move(_audioUnit);
    if (platform::isMainThread()) {
        leftovers->release();
        return;
    }
    // The last reference went on another thread: the editor and the view belong to the main thread.
    if (isViewLoaded()) {
        leftovers->view = view();
        setView(nullptr);
    }
    platform::dispatch_async(platform::dispatch_get_main_queue(), [leftovers] { leftovers->release(); });
}

void AUv3WrapperViewController::loadView() {
    auto plain = platform::NSView::create(platform::NSZeroRect);
    plain->setAutoresizingMask(platform::NSViewNotSizable);
    plain->setTranslatesAutoresizingMaskIntoConstraints(true);
    setView(std::move(plain));

    std::optional<platform::AudioComponentDescription> description;
    {
        auto lock = synchronized();
        if (_audioUnit) return;
        if (const auto bundle = bundleOfThisCode()) {
            description = audioComponentOfBundle(*bundle);
        } else {
            platform::NSLog("no audio unit: the bundle of the view controller's code was not found");
        }
    }
    // Checked again under the lock there; the editor is made once the lock is released.
    if (description) createAudioUnitIfNeeded(*description, nullptr);
}

void AUv3WrapperViewController::setAudioUnit(std::shared_ptr<AUv3Wrapper> audioUnit) {
    if (!audioUnit) return;
    {
        Replaced replaced; // released after the lock
        auto lock = synchronized();
        replaced = storeAudioUnit(std::move(audioUnit));
    }
    scheduleMakePlugView();
}

std::shared_ptr<platform::AUAudioUnit> AUv3WrapperViewController::audioUnit() const { return getAudioUnit(); }

std::shared_ptr<AUv3Wrapper> AUv3WrapperViewController::getAudioUnit() const {
    auto lock = synchronized();
    return _audioUnit;
}

std::shared_ptr<AUv3Wrapper> AUv3WrapperViewController::createAudioUnitIfNeeded(
    const platform::AudioComponentDescription& description, platform::NSError* outError) {
    std::shared_ptr<AUv3Wrapper> current;
    bool created = false;
    {
        Replaced replaced; // released after the lock
        auto lock = synchronized();
        if (!_audioUnit) {
            if (auto made = platform::AUAudioUnit::create<AUv3Wrapper>(description, 0, outError)) {
                replaced = storeAudioUnit(std::move(made));
                created = true;
            }
        }
        current = _audioUnit;
    }
    if (created) scheduleMakePlugView();
    return current;
}

AUv3WrapperViewController::Replaced AUv3WrapperViewController::storeAudioUnit(std::shared_ptr<AUv3Wrapper> audioUnit) {
    Replaced replaced;
    IEditController* const next = audioUnit->editcontroller();
    replaced.audioUnit = std::exchange(_audioUnit, std::move(audioUnit));
    if (next != editController.get()) {
        replaced.editController = std::exchange(editController, IPtr<IEditController>::shared(next));
    }
    return replaced;
}

std::shared_ptr<AUv3WrapperViewController> AUv3WrapperViewController::self() {
    return std::static_pointer_cast<AUv3WrapperViewController>(weak_from_this().lock());
}

void AUv3WrapperViewController::scheduleMakePlugView() {
    if (platform::isMainThread()) {
        makePlugView();
        return;
    }
    const auto keep = self();
    if (!keep) {
        platform::NSLog("AUv3WrapperViewController not held by a shared pointer: no editor made");
        return;
    }
    platform::dispatch_async(platform::dispatch_get_main_queue(), [keep] { keep->makePlugView(); });
}

void AUv3WrapperViewController::setFrame(platform::NSRect requested) {
    const platform::NSRect frame = sanitizedFrame(requested);
    if (applyingSize) {
        // The editor answers a size by asking for another (to keep its proportions, say): told
        // the next size from inside its own applySize, it would finish that call with the size it
        // was given before and disagree with the view. The newest request waits for the call.
        pendingFrame = frame;
        return;
    }
    applyFrame(frame);
    for (int round = 0; pendingFrame; ++round) {
        const platform::NSRect next = *std::exchange(pendingFrame, std::nullopt);
        if (round == maximumFollowUpResizes) {
            // Two sizes that chase each other end here, at the size the editor was last given.
            if (!editor.endlessResizesReported) {
                editor.endlessResizesReported = true;
                const auto controllerView = view();
                const ViewRect size = viewRectOfSize(controllerView ? controllerView->frame().size : platform::NSSize{});
                platform::NSLog("plug-in misbehaving: the editor asked for another size in each of %@ applySize calls "
                                "in a row; it stays at %@ x %@",
                                maximumFollowUpResizes + 1, size.right, size.bottom);
            }
            break;
        }
        applyFrame(next);
    }
}

void AUv3WrapperViewController::applyFrame(platform::NSRect frame) {
    const auto controllerView = view();
    const platform::NSRect current = controllerView ? controllerView->frame() : platform::NSZeroRect;
    if (platform::NSEqualRects(current, frame)) return;

    if (controllerView) controllerView->setFrame(frame);
    setPreferredContentSize(frame.size);
    // Held for the call: the plug-in may ask for a new size, or the host take the editor down.
    if (const IPtr<IPlugView> plugView = editor.plugView) {
        ViewRect size = viewRectOfSize(frame.size);
        applyingSize = true;
        callPlugin("IPlugView::applySize", resultInternalError, [&] { return plugView->applySize(&size); });
        applyingSize = false;
    }
}

void AUv3WrapperViewController::makePlugView() {
    if (!platform::isMainThread()) {
        scheduleMakePlugView();
        return;
    }
    std::shared_ptr<AUv3Wrapper> unit;
    IPtr<IEditController> controller;
    {
        auto lock = synchronized();
        unit = _audioUnit;
        controller = editController;
    }
    // The previous editor goes first: plug-ins need not offer two editors at once.
    std::exchange(editor, Editor{}).takeDown();
    if (!controller) return reportEditorState(EditorState::unavailable);

    if (FUnknownPtr<IEditController2> controller2(controller); controller2)
        callPlugin("IEditController2::chooseKnobMode", resultInternalError,
                   [&] { return controller2->chooseKnobMode(2); });
    const IPtr<IPlugView> plugView(callPlugin("IEditController::createEditorView", nullptr,
                                              [&] { return controller->createEditorView("editor"); }));
    if (!plugView) return reportEditorState(EditorState::unavailable);
    if (callPlugin("IPlugView::supportsPlatformType", resultInternalError,
                   [&] { return plugView->supportsPlatformType("NSView"); }) != resultOk)
        return reportEditorState(EditorState::unavailable);

    const std::weak_ptr<AUv3WrapperViewController> weakSelf = self();
    const IPtr<AUPlugFrame> frame(new AUPlugFrame([weakSelf](ViewRect* newSize) {
        if (const auto strong = weakSelf.lock(); strong && newSize) strong->resizeRequested(*newSize);
    }));
    editor.audioUnit = std::move(unit);
    editor.editController = std::move(controller);
    editor.plugView = plugView;
    editor.plugFrame = frame;

    callPlugin("IPlugView::setPlugFrame", resultInternalError, [&] { return plugView->setPlugFrame(frame); });
    const auto controllerView = view();
    const std::uintptr_t window = controllerView ? controllerView->nativeWindow() : 0;
    bool answered = false; // false when attachToParent threw
    const ResultCode attached = callPlugin("IPlugView::attachToParent", resultInternalError, [&] {
        const ResultCode answer = plugView->attachToParent(reinterpret_cast<void*>(window), "NSView");
        answered = true;
        return answer;
    });
    const bool stillOurs = editor.plugView == plugView;
    if (attached != resultOk) {
        // One line names the refusal: callPlugin wrote it for a throw. Without an X display there
        // is no window to attach to: an editor that refuses that is right, and a host without a
        // display (a command-line host, a test) shows no editor anyway, so that is not logged.
        if (answered && window)
            platform::NSLog("the plug-in's editor refused to attach: IPlugView::attachToParent answered %@; the "
                            "editor is not shown",
                            resultCodeText(attached));
        if (!stillOurs) return; // taken down or replaced while it attached: that state stands
        // A view that is not attached is no editor: it gets no sizes, and its frame refuses requests.
        std::exchange(editor, Editor{}).takeDown();
        return reportEditorState(EditorState::refused);
    }
    if (!stillOurs) {
        // Taken down while it attached (a host answering a call the plug-in made meanwhile): the
        // teardown found it not yet attached.
        callPlugin("IPlugView::detachFromParent", resultInternalError, [&] { return plugView->detachFromParent(); });
        return;
    }
    editor.isAttached = true;

    ViewRect size{};
    if (callPlugin("IPlugView::querySize", resultInternalError, [&] { return plugView->querySize(&size); }) == resultOk) {
        const platform::NSSize editorSize = sizeOfViewRect(size);
        setFrame(platform::NSMakeRect(0, 0, editorSize.width, editorSize.height));
    }
    // Sized first: a host that shows the editor again finds it at its size.
    if (editor.plugView == plugView) reportEditorState(EditorState::attached);
}

void AUv3WrapperViewController::teardown() {
    std::exchange(editor, Editor{}).takeDown();
    {
        IPtr<IEditController> released; // after the lock
        auto lock = synchronized();
        released = std::move(editController);
    }
    reportEditorState(EditorState::none);
}

EditorState AUv3WrapperViewController::editorState() const { return state; }

void AUv3WrapperViewController::reportEditorState(EditorState newState) {
    willChangeValueForKey("editorState");
    state = newState;
    didChangeValueForKey("editorState");
}

IPlugView* AUv3WrapperViewController::plugView() const { return editor.plugView.get(); }

bool AUv3WrapperViewController::isAttached() const { return editor.isAttached; }

void AUv3WrapperViewController::resizeRequested(const ViewRect& newSize) {
    const auto controllerView = view();
    const platform::NSPoint origin = controllerView ? controllerView->frame().origin : platform::NSPoint{};
    setFrame(platform::NSRect{origin, sizeOfViewRect(newSize)});
}

void AUv3WrapperViewController::Editor::takeDown() {
    // Emptied first: a request during the teardown, or from a plug-in that keeps the frame, is
    // refused rather than reaching a controller that is going.
    if (plugFrame) plugFrame->clear();
    if (plugView) {
        if (plugFrame)
            callPlugin("IPlugView::setPlugFrame", resultInternalError,
                       [this] { return plugView->setPlugFrame(nullptr); });
        if (isAttached)
            callPlugin("IPlugView::detachFromParent", resultInternalError,
                       [this] { return plugView->detachFromParent(); });
    }
    isAttached = false;
    plugView.reset();
    plugFrame.reset();
    editController.reset();
    audioUnit.reset();
}

} // namespace Orvanne::Mox
