// WrapperHost over a bundle whose plug-in refuses its entry: the window comes up with an audio
// unit that has nothing to show, and one log line names the module and why it did not load.
#include "wrapperhostfixture.h"

#include <algorithm>
#include <mutex>

using namespace wrapperhosttest;

namespace {

TEST_F(WrapperHostFixture, APlugInThatDoesNotLoadIsLoggedWithItsModuleAndWhy) {
    std::mutex mutex;
    std::vector<std::string> messages;
    const LogHandler previous = setLogHandler([&](const std::string& message) {
        std::lock_guard lock(mutex);
        messages.push_back(message);
    });
    launch();
    const auto unit = controller->audioEngine()->currentAudioUnit();
    setLogHandler(previous);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->inputBusses()->count(), 0u);

    const std::string bundle = WRAPPERHOST_BUNDLE;
    const std::string line = "no plug-in loaded from the main bundle " + bundle + "; searched " + bundle +
                             "/Contents/PlugIns/plugin.mox3 (" + bundle +
                             "/Contents/PlugIns/plugin.mox3/Contents/x86_64-linux/testmodule_entry_false.so: bundleEntry "
                             "answered false)";
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& message) { return message.rfind(line, 0) == 0; }),
              1)
        << testing::PrintToString(messages);
}

} // namespace
