// The generic view over the real wrapper: the container bundle built beside this program becomes
// the main bundle before anything loads a plug-in module, then one QApplication (offscreen unless
// the environment names another platform) serves every test.
#include "platform/nsbundle.h"
#include "platform/nsurl.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto bundle = platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(GENERICVIEW_INSTRUMENT_BUNDLE));
    if (!bundle) {
        std::fprintf(stderr, "the test bundle %s is missing: build the target first\n", GENERICVIEW_INSTRUMENT_BUNDLE);
        return 1;
    }
    platform::NSBundle::setMainBundle(bundle);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
