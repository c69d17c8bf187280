// The example effect through the engine, as the container application plays it: the wrapper loads
// "plugin.mox3" from the process's main bundle, so the test bundle becomes the main bundle before
// anything can load a module.
#include "platform/nsbundle.h"
#include "platform/nsurl.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    auto bundle = platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(ENGINE_EFFECT_BUNDLE));
    if (!bundle) {
        std::fprintf(stderr, "the test bundle %s is missing: build the target first\n", ENGINE_EFFECT_BUNDLE);
        return 1;
    }
    platform::NSBundle::setMainBundle(bundle);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
