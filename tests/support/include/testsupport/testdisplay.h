// TestDisplay: an X display for tests that open windows, on any machine.
//
// When DISPLAY is set, the tests use that display. Otherwise the first call starts a private
// virtual X server (Xvfb, one 1024x768x24 screen, no TCP, picked display number), sets DISPLAY
// for this process and its children, and stops the server when the process ends. Tests that need
// a display call it first and fail, never skip, when there is none:
//
//     ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
#pragma once

#include <string>

namespace testsupport {

class TestDisplay {
public:
    // [main-thread] "" when DISPLAY names a display (set before, or now for a server started
    // here); otherwise why there is none. Starts at most one server per process.
    static std::string ensure();
};

} // namespace testsupport
