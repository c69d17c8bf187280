// NSViewController and AUViewController: the object that owns a view and, for an audio unit's
// editor, the audio unit it shows; AUAudioUnitFactory: what an audio-unit extension's principal
// object answers when a host instantiates one of its components.
//
// Controllers are held by std::shared_ptr and used on the main thread, except where a member
// says otherwise.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/audiocomponentdescription.h"
#include "platform/cggeometry.h"
#include "platform/nserror.h"
#include "platform/nsobject.h"
#include "platform/nsview.h"

#include <memory>

namespace platform {

class NSViewController : public NSObject, public std::enable_shared_from_this<NSViewController> {
public:
    NSViewController();
    ~NSViewController() override;

    // The controller's view; the first ask, while there is none, calls loadView (which gets null
    // if it asks for the view before installing one) and then, when it installed one,
    // viewDidLoad. [main-thread]
    std::shared_ptr<NSView> view();
    // Whether a view is there, without loading one. [main-thread]
    bool isViewLoaded() const;
    // Makes the view: the base makes a plain NSView with a zero frame and installs it with
    // setView. [main-thread]
    virtual void loadView();
    // Called once the view loadView made is installed; the base does nothing. [main-thread]
    virtual void viewDidLoad();
    // [main-thread]
    void setView(std::shared_ptr<NSView> view);

    // The size the controller would like its view to have; observers of "preferredContentSize"
    // are told of every change (not of setting the same size). [main-thread]
    NSSize preferredContentSize() const;
    void setPreferredContentSize(NSSize size);

private:
    std::shared_ptr<NSView> controllerView;
    bool loadingView = false;
    NSSize preferred;
};

class AUViewController : public NSViewController {
public:
    // The audio unit whose editor this is; the base has none. [any-thread]
    virtual std::shared_ptr<AUAudioUnit> audioUnit() const;
};

// Adopted by an audio-unit extension's principal class. [any-thread]
class AUAudioUnitFactory {
public:
    virtual ~AUAudioUnitFactory();
    // The audio unit for description, or null with *outError (when outError is not null) telling
    // why.
    virtual std::shared_ptr<AUAudioUnit> createAudioUnitWithComponentDescription(
        const AudioComponentDescription& description, NSError* outError) = 0;
};

} // namespace platform
