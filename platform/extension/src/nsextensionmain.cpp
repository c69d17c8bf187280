#include "platform/nsextensionmain.h"

#include "controlchannel.h"
#include "extensionserver.h"

#include "platform/audiocomponentregistry.h"
#include "platform/nsbundle.h"
#include "platform/nsextension.h"
#include "platform/nslog.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// The number in variable, or -1 when it is missing or no number.
long numberIn(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return -1;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    return *end == '\0' && number >= 0 ? number : -1;
}

} // namespace

int NSExtensionMain(int argc, char* argv[]) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "extension";
    const long channelFd = numberIn(NSExtensionChannelVariable);
    const long hostPid = numberIn(NSExtensionHostVariable);
    if (channelFd < 0 || hostPid <= 0) {
        std::fprintf(stderr, "%s: an audio-unit extension's program; hosts start it when they instantiate one of its "
                             "components, it does not run by itself\n", program);
        return 2;
    }
    // Die with the host, and never outlive it even when it died before this line.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != static_cast<pid_t>(hostPid)) return 1;
    // What the plug-in starts of its own must not take this process's channel for theirs.
    ::unsetenv(NSExtensionChannelVariable);
    ::unsetenv(NSExtensionHostVariable);
    std::signal(SIGPIPE, SIG_IGN);

    ipc::ControlChannel channel{ipc::UniqueFd(static_cast<int>(channelFd))};
    std::string problem;
    const auto bundle = NSBundle::mainBundle();
    auto extension = bundle ? NSExtension::extensionWithContentsOfFolder(bundle->bundlePath(), problem) : nullptr;
    if (!extension) {
        if (!bundle) problem = "the program lies in no bundle";
        else if (problem.empty()) problem = "its bundle " + bundle->bundlePath() + " is no audio-unit extension";
        NSLog("audio-unit extension %@: %@", bundle ? bundle->bundlePath() : std::string(program), problem);
    }
    // In its own process the extension's components are known by their names and versions, as
    // in its host's, and made here in process.
    if (extension) {
        for (const AudioComponentInfo& component : extension->audioComponents()) {
            AudioComponentRegistry::shared().registerComponent(
                component.description, component.name, component.version,
                [extension](const AudioComponentDescription& description, AudioComponentInstantiationOptions, NSError* outError) {
                    return extension->instantiate(description, outError);
                });
        }
    }
    ipc::ExtensionServer server(std::move(channel), std::move(extension), problem);
    return server.run();
}

} // namespace platform
