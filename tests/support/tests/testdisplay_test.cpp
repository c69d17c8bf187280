// The display for window tests: a private X server when none is set, reachable by X clients.
#include "testsupport/testdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(TestDisplay, GivesADisplayThatXClientsReach) {
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "");
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(std::system("xdpyinfo >/dev/null 2>&1"), 0) << "DISPLAY=" << display;
    EXPECT_EQ(testsupport::TestDisplay::ensure(), ""); // one server per process
}
