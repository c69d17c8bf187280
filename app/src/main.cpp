// WrapperHost: tries the wrapped plug-in out. Its window shows the plug-in's editor; File > Load
// file... (Ctrl+Shift+O) chooses an audio file, which loops through the plug-in to the audio output
// while Play is on. An audio file named on the command line is loaded and played at once.
#include "app/mainstoryboard.h"
#include "platform/nsapplication.h"

int main(int argc, char* argv[]) {
    platform::NSStoryboard::setMainStoryboard(Orvanne::Mox::mainStoryboard());
    return platform::NSApplicationMain(argc, argv);
}
