// The end-to-end program: the container bundle built beside it becomes the main bundle before
// anything loads a plug-in module, so the wrapper finds the MIDI effect where a product keeps it.
#include "platform/nsbundle.h"
#include "platform/nsurl.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto bundle = platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(MIDIEFFECT_E2E_BUNDLE));
    if (!bundle) {
        std::fprintf(stderr, "no bundle at %s\n", MIDIEFFECT_E2E_BUNDLE);
        return 1;
    }
    platform::NSBundle::setMainBundle(bundle);
    return RUN_ALL_TESTS();
}
