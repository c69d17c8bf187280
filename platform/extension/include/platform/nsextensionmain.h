// NSExtensionMain: the entry of an extension's program. The extension runtime starts the program
// (an extension's "ExtensionProgram", nsextension.h) for one out-of-process audio unit; its main
// calls this with the process's arguments unchanged:
//
//     int main(int argc, char* argv[]) { return platform::NSExtensionMain(argc, argv); }
//
// It connects to the host that started it (the channel the runtime handed over), reads the
// extension of its main bundle (the .appex around the program), and serves: the host's
// instantiate makes the principal object and asks it, as AUAudioUnitFactory, for the audio unit;
// the host's requests and render calls reach that audio unit until the host closes its end.
// Then the audio unit is shut down and NSExtensionMain returns 0. A process whose host died exits
// with it (it never lingers); one started by hand, with no host, says so and returns 2.
#pragma once

namespace platform {

// The environment variables through which the runtime tells the program its channel (a file
// descriptor number) and the host's process id.
inline constexpr const char* NSExtensionChannelVariable = "AU_EXTENSION_CHANNEL";
inline constexpr const char* NSExtensionHostVariable = "AU_EXTENSION_HOST_PID";

// [main-thread]
int NSExtensionMain(int argc, char* argv[]);

} // namespace platform
