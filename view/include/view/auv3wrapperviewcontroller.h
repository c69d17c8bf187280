// AUv3WrapperViewController: the audio unit's view controller. It shows the wrapped plug-in's
// editor inside the controller's view and keeps the two sizes in step, both ways.
//
// Sequence:
//   1. loadView: a plain view with a zero frame; when the controller has no audio unit yet, one is
//      created from the audio component that the bundle holding this code declares (an
//      extension's; an application linking this code declares none, and sets the unit itself).
//   2. setAudioUnit (any thread): the unit and its edit controller are stored; the editor is made
//      on the main thread (makePlugView), at once or through the main queue.
//   3. makePlugView: the previous editor is taken down; chooseKnobMode(2) when the edit controller
//      offers IEditController2; createEditorView("editor"); supportsPlatformType("NSView"); a new
//      AUPlugFrame; setPlugFrame; attachToParent(the view's X11 window id, "NSView");
//      querySize; setFrame with that size at (0, 0). How it ended is the controller's
//      editorState, which observers of "editorState" hear after every makePlugView: a view that
//      refuses to attach (any answer but resultOk, or a throw) is logged in one line naming its
//      answer and taken down at once (setPlugFrame(null), released), and the state says so, so
//      that a host can show something else in the editor's place.
//   4. setFrame (the host resizes): view frame, preferred content size, applySize to the editor.
//      resizeView (the editor asks): setFrame keeping the view's origin. The editor is told one
//      size at a time: a size asked for while its applySize runs (it answers a size by asking
//      for another) waits until that call has returned, and then the newest such request is
//      carried out, at most maximumFollowUpResizes times in a row (one log line when an editor
//      asks for more), so the editor, the view and the preferred content size end on one size.
//   5. teardown (also on destruction): the frame is emptied, setPlugFrame(null) and
//      detachFromParent, the editor view released; only then the edit controller and the audio
//      unit it came from.
//
// The editor keeps the edit controller and the audio unit it was made from until it is taken
// down, so a new audio unit set from another thread never releases what the editor still uses.
#pragma once

#include "orvanne/iptr.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/plugview.h"
#include "platform/audiocomponentdescription.h"
#include "platform/auviewcontroller.h"
#include "platform/nserror.h"
#include "view/auplugframe.h"
#include "wrapper/auv3wrapper.h"

#include <memory>
#include <optional>

namespace Orvanne::Mox {

// What became of the editor the controller last tried to make.
enum class EditorState {
    none,        // none made yet, or taken down (teardown)
    attached,    // the plug-in's editor is attached to the controller's view
    unavailable, // the plug-in offers none: no edit controller, no view, or no "NSView" support
    refused,     // the plug-in's view refused to attach; it was taken down again
};

class AUv3WrapperViewController : public platform::AUViewController {
public:
    // Held by std::shared_ptr (std::make_shared): editors are made through the main queue.
    AUv3WrapperViewController();
    // Takes the editor down; off the main thread, the teardown is handed to the main queue.
    ~AUv3WrapperViewController() override;

    // [main-thread] Installs a plain view (zero frame, autoresizing mask 0, translating its mask
    // into constraints), then, unless there is an audio unit, creates one from the audio component
    // of the bundle that holds this code (audiocomponententry.h; missing or malformed: nothing is
    // created, one log line).
    void loadView() override;

    // [any-thread] Takes audioUnit (null is ignored) and its edit controller, and makes the editor
    // on the main thread: now when called there, else through the main queue (the task keeps the
    // controller alive), returning at once.
    void setAudioUnit(std::shared_ptr<AUv3Wrapper> audioUnit);
    // [any-thread] The current audio unit, or null.
    std::shared_ptr<platform::AUAudioUnit> audioUnit() const override;
    std::shared_ptr<AUv3Wrapper> getAudioUnit() const;

    // [any-thread] For the audio-unit factory of an extension: under the controller's lock (the one
    // loadView takes), when there is no audio unit yet, creates an AUv3Wrapper for description,
    // passing outError to its initialiser, and installs it as setAudioUnit does (the editor is made
    // after the lock is released). Answers the controller's audio unit: the new one, one made
    // earlier, or null when creation failed and there was none.
    std::shared_ptr<AUv3Wrapper> createAudioUnitIfNeeded(const platform::AudioComponentDescription& description,
                                                         platform::NSError* outError);

    // [main-thread] Resizes the view (frame sanitised: editorgeometry.h; a frame equal to the
    // view's changes nothing), sets the preferred content size, and gives the editor
    // applySize(0, 0, width, height) with the size truncated toward zero. Called while that
    // applySize runs (the editor asking for another size), it only notes the frame, which is
    // set once applySize has returned (sequence, step 4).
    void setFrame(platform::NSRect frame);

    // How many sizes asked for during applySize are carried out one after the other before the
    // rest are dropped: an editor that asks again at every size must not keep the host busy.
    static constexpr int maximumFollowUpResizes = 8;

    // [main-thread] Takes the current editor down and makes a new one (sequence above). Without
    // an edit controller, or when the plug-in gives no view, refuses "NSView", or fails to attach
    // or to tell its size, the steps after the failure are skipped; a view that failed to attach
    // is taken down again. Then the editor state tells how it ended.
    void makePlugView();

    // [main-thread] Takes the editor down and releases the edit controller; the audio unit stays.
    // A host calls it before it destroys the window the view is embedded in. The editor state
    // becomes none.
    void teardown();

    // [main-thread] How the last makePlugView ended (none before the first and after teardown).
    // Observers of "editorState" are told after every makePlugView and teardown, also when the
    // state stays the same (a new audio unit's editor refused as the last one's was), on the main
    // thread.
    EditorState editorState() const;

    // [main-thread] The editor view, or null; whether it is attached to the view.
    IPlugView* plugView() const;
    bool isAttached() const;

private:
    // What one makePlugView built, kept whole until it is taken down.
    struct Editor {
        std::shared_ptr<AUv3Wrapper> audioUnit;
        IPtr<IEditController> editController;
        IPtr<IPlugView> plugView;
        IPtr<AUPlugFrame> plugFrame;
        bool isAttached = false;
        // This editor was found asking for sizes without end (logged once per editor).
        bool endlessResizesReported = false;

        // Empties the frame, setPlugFrame(null) when a frame was set, detachFromParent when
        // attached, then releases view, frame, edit controller and audio unit in that order.
        void takeDown();
    };

    // What storeAudioUnit replaced, released by the caller after the lock: the edit controller
    // first (declared last), so that the audio unit, if it goes, shuts its controller down.
    struct Replaced {
        std::shared_ptr<AUv3Wrapper> audioUnit;
        IPtr<IEditController> editController;
    };

    // [any-thread, under synchronized()] Stores audioUnit (not null) and its edit controller.
    Replaced storeAudioUnit(std::shared_ptr<AUv3Wrapper> audioUnit);
    // The controller as a shared pointer; null when it is not held by one.
    std::shared_ptr<AUv3WrapperViewController> self();
    // [any-thread] makePlugView now on the main thread, else through the main queue.
    void scheduleMakePlugView();
    // [main-thread] The plug-in asked for newSize: setFrame at the view's origin.
    void resizeRequested(const ViewRect& newSize);
    // [main-thread] setFrame's one step: view frame, preferred content size, applySize.
    void applyFrame(platform::NSRect frame);
    // [main-thread] Sets the editor state and tells the observers of "editorState".
    void reportEditorState(EditorState state);

    // Guarded by synchronized(): setAudioUnit changes them from any thread.
    std::shared_ptr<AUv3Wrapper> _audioUnit;
    IPtr<IEditController> editController;

    // Main thread only.
    Editor editor;
    EditorState state = EditorState::none;
    // Whether the editor's applySize is running, and the newest frame asked for meanwhile.
    bool applyingSize = false;
    std::optional<platform::NSRect> pendingFrame;
};

} // namespace Orvanne::Mox
