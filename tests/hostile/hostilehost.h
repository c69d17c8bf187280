// A host that loads one hostile module through the wrapper and uses the audio unit the way hosts
// do, recording what it sees.
#pragma once

#include "offlinehost/renderschedule.h"
#include "platform/aublocks.h"
#include "platform/audiobufferlist.h"
#include "platform/mactypes.h"
#include "wrapper/auv3wrapper.h"

#include "testsupport/testbundle.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostiletest {

// Collects the log's lines while it lives.
class LogLines {
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() const;
    // The lines that contain text.
    std::vector<std::string> containing(const std::string& text) const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> captured;
};

// What rendering showed.
struct Rendered {
    bool allocated = false;
    long allocationError = 0;                 // the error's code when not allocated
    std::vector<platform::OSStatus> statuses; // one per block
    std::vector<float> lastOutput;            // channel 0 of the last block
};

class HostileHost {
public:
    static constexpr unsigned framesPerBlock = 256;
    // The input every block pulls, on every channel.
    static constexpr float inputLevel = 0.5f;

    // Makes a host bundle whose plug-in is the module hostile_<name> the main bundle, then creates
    // the audio unit (the module loads now). [main-thread, once per process]
    explicit HostileHost(const std::string& moduleName);
    ~HostileHost();

    const std::shared_ptr<Orvanne::Mox::AUv3Wrapper>& unit() const { return audioUnit; }

    // Allocates render resources (the buses' own formats) and renders blocks, each pulling
    // inputLevel and carrying a control change 7 of 127 on channel 0; then deallocates.
    // [main-thread]
    Rendered render(int blocks);
    // Allocates and keeps render resources; false with the error's code when refused.
    bool allocate(long& errorCode);
    // One block on this thread (resources allocated); channel0 receives output channel 0. The
    // host's own part allocates nothing.
    platform::OSStatus renderBlock(std::vector<float>* channel0 = nullptr);

    // Runs what the audio unit handed to the main thread for a while (its timers fire).
    static void idle(double seconds = 0.1);
    // Drops the audio unit and runs what it left for the main thread.
    void destroyUnit();

private:
    testsupport::TemporaryFolder folder;
    std::shared_ptr<Orvanne::Mox::AUv3Wrapper> audioUnit;
    // What each block uses, made once.
    std::vector<float> left, right;
    platform::AudioBufferListPtr output;
    Orvanne::Mox::RenderSchedule schedule;
    platform::AURenderPullInputBlock pull;
};

} // namespace hostiletest
