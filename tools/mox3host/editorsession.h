// The editor session of mox3-host: the audio unit's editor in a window of mox3-host's own while
// the test signal plays through the unit in real time, so that what the editor changes is heard
// (here: measured) and what the plug-in reports (its meter) is shown.
#pragma once

#include "hostoptions.h"

#include "offlinehost/offlinehost.h"
#include "platform/auviewcontroller.h"

#include <memory>
#include <ostream>
#include <string>

namespace Orvanne::Mox {

// Embeds controller's view in an EditorWindow sized to the editor, then renders blocks of the
// prepared size on a thread of its own at the pace of the sample rate (a 440 Hz sine at -12 dBFS
// into a unit with an input bus, silence otherwise) while the main run loop and the window run,
// until the window is closed (or options.seconds have played, when given). Takes the editor down
// (dropping controller and host, which must hold the last references) before the window goes, and
// prints what played and the output levels. False, with error, when the plug-in shows no editor,
// no window can be opened or a render call fails. [main-thread]
bool runEditorSession(std::ostream& out, std::unique_ptr<OfflineHost> host,
                      std::shared_ptr<platform::AUViewController> controller, const HostOptions& options,
                      std::string& error);

} // namespace Orvanne::Mox
