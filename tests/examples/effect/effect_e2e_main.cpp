// The end-to-end tests run the effect the way a host does: the wrapper loads "plugin.mox3" from
// the process's main bundle, once per process. So the test bundle becomes the main bundle before
// any test, or anything else, can load a module.
#include "platform/nsbundle.h"
#include "platform/nsurl.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    auto bundle = platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(EFFECT_E2E_BUNDLE));
    if (!bundle) {
        std::fprintf(stderr, "the test bundle %s is missing: build the target first\n", EFFECT_E2E_BUNDLE);
        return 1;
    }
    platform::NSBundle::setMainBundle(bundle);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
