// mox3plugin's program: the extension runtime starts it for each audio unit a host instantiates
// out of process; everything else is the module's (the wrapper and its factory).
#include "platform/nsextensionmain.h"

int main(int argc, char* argv[]) { return platform::NSExtensionMain(argc, argv); }
