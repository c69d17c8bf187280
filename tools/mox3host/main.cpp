// mox3-host: shows the packaged plug-in (or an installed extension's component) as an audio-unit
// host sees it, then renders a test signal through it and prints the levels, shows its editor
// or plays an audio file through it to the audio output; or lists the registered components. Exit status: 0 done, 1 something failed (one line on stderr),
// 2 a bad command line (with the usage text).
#include "componentlist.h"
#include "editorsession.h"
#include "hostoptions.h"
#include "playsession.h"
#include "testrender.h"
#include "unitreport.h"

#include "offlinehost/offlinehost.h"
#include "platform/audiounitextensions.h"
#include "unitorigin/unitorigin.h"
#include "view/auv3wrapperviewcontroller.h"

#include <iostream>

namespace {

int fail(const std::string& message) {
    std::cout.flush();
    std::cerr << "mox3-host: " << message << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace Orvanne::Mox;

    std::string error;
    const auto options = parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "mox3-host: " << error << "\n\n" << hostUsage();
        return 2;
    }
    if (options->help) {
        std::cout << hostUsage();
        return 0;
    }

    // The main bundle is chosen before anything loads the plug-in; the play session registers the
    // extensions itself.
    // An extension's editor shows only in process, where its view controller is.
    UnitOrigin origin(options->bundle, options->play.empty() ? options->component : std::vector<std::string>{},
                      options->inProcess || options->editor);
    if (!origin.open(error)) return fail(error);

    if (options->list) {
        printComponentList(std::cout);
        return 0;
    }

    if (!options->play.empty()) {
        if (!runPlaySession(std::cout, *options, error)) return fail(error);
        return 0;
    }

    std::unique_ptr<OfflineHost> host = origin.makeHost(error);
    if (!host) return fail(error);
    const std::string heading = origin.heading();

    RenderSetup setup;
    setup.sampleRate = options->sampleRate;
    setup.maxFrames = options->blockSize;
    setup.renderingOffline = !options->editor; // the editor session plays in real time
    // The unit takes the host's MIDI output block when it is prepared.
    MIDIOutputRecorder midiOutput;
    host->audioUnit()->setMIDIOutputEventBlock(midiOutput.block());
    const bool prepared = host->prepare(setup, error);

    printHeading(std::cout, heading, origin.moduleFile());
    printUnitReport(std::cout, *host->audioUnit());
    if (!prepared) return fail(error);
    if (options->editor) {
        // An extension's unit comes with the extension's view controller; the plug-in of the
        // bundle is shown by a view controller of this program's own.
        std::shared_ptr<platform::AUViewController> controller;
        if (host->unit()) {
            auto own = std::make_shared<AUv3WrapperViewController>();
            own->setAudioUnit(host->unit());
            controller = std::move(own);
        } else {
            controller = platform::viewControllerForAudioUnit(host->audioUnit());
        }
        if (!runEditorSession(std::cout, std::move(host), std::move(controller), *options, error)) return fail(error);
        return 0;
    }
    if (!runTestRender(std::cout, *host, *options, midiOutput, error)) return fail(error);
    return 0;
}
