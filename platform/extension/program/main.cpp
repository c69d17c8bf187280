// The plain program of an audio-unit extension: the runtime starts it for an instance out of
// process, and NSExtensionMain loads the extension's module and serves its audio unit.
#include "platform/nsextensionmain.h"

int main(int argc, char* argv[]) { return platform::NSExtensionMain(argc, argv); }
