// The extension's audio-unit factory: the audio unit is made on the main thread whatever thread
// asks, once per controller, and a request that gets none is told why.
#include "extension/auv3extensionviewcontroller.h"

#include "platform/mainthread.h"
#include "platform/nsrunloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Orvanne::Mox::AUv3ExtensionViewController;
using platform::AudioComponentDescription;
using platform::NSError;

namespace {

// Asks a controller for its audio unit from the main thread and from a second thread, then checks
// which unit or error comes back. WatchedController overrides the creation step to count its runs
// and to choose its outcome, while requestFromAnotherThread keeps the main run loop turning so
// that a step handed to the main thread can run. The tests compare pointers to tell whether a unit
// was reused, and descriptions to tell which request or bundle it was made for.
AudioComponentDescription describe(const char* type, const char* subtype) {
    return {platform::UTGetOSTypeFromString(type), platform::UTGetOSTypeFromString(subtype),
            platform::UTGetOSTypeFromString("Orvn"), 0, 0};
}

// The controller of the extension, watched where it makes the audio unit; a test can make that
// step give nothing.
class WatchedController : public AUv3ExtensionViewController {
public:
    enum class Step { create, giveNothing, giveNothingWithError };

    // Not atomic, unlike the counters: a test sets it before its first request, and it stays
    // unchanged while a requester thread runs.
    Step step = Step::create;
    std::atomic<int> steps{0};
    std::atomic<int> stepsOffTheMainThread{0};

protected:
    void createAudioUnitOnMainThread(const AudioComponentDescription& description, NSError* outError) override {
        ++steps;
        // Records a run on the wrong thread instead of asserting here, so the test can check the
        // count once the request is over.
        if (!platform::isMainThread()) ++stepsOffTheMainThread;
        // With giveNothing neither branch runs: no unit is made and outError stays untouched, so
        // an error the caller sees must come from the code around this step.
        if (step == Step::create) AUv3ExtensionViewController::createAudioUnitOnMainThread(description, outError);
        if (step == Step::giveNothingWithError && outError)
            *outError = NSError::errorWithDescription("TestDomain", 7, "no audio unit today");
    }
};

// A request from another thread, answered while the main thread runs its run loop.
std::shared_ptr<platform::AUAudioUnit> requestFromAnotherThread(AUv3ExtensionViewController& controller,
                                                               const AudioComponentDescription& description,
                                                               NSError* error) {
    std::shared_ptr<platform::AUAudioUnit> answer;
    std::atomic<bool> answered{false};
    std::thread requester([&] {
        answer = controller.createAudioUnitWithComponentDescription(description, error);
        // Set after answer is stored, so the run loop's condition turns true only once the request
        // has returned.
        answered = true;
    });
    // The calling thread must be the main one. Blocking in join() straight away would stall a
    // request that waits for work on the main thread.
    const bool done = platform::NSRunLoop::mainRunLoop().runUntil(
        [&] { return answered.load(); }, platform::NSRunLoop::Clock::now() + std::chrono::seconds(20));
    // Comes before answer is read and before the locals captured by reference go out of scope.
    requester.join();
    EXPECT_TRUE(done);
    return answer;
}

class ExtensionFactory : public testing::Test {
protected:
    // Runs what the controllers handed to the main queue (their editors) before they go.
    void TearDown() override { platform::NSRunLoop::mainRunLoop().processPending(); }
};

TEST_F(ExtensionFactory, ARequestFromAnotherThreadGetsTheAudioUnitMadeOnTheMainThread) {
    auto controller = std::make_shared<WatchedController>();
    NSError error;
    const auto unit = requestFromAnotherThread(*controller, describe("aufx", "Mx3e"), &error);
    ASSERT_NE(unit, nullptr) << error.description();
    EXPECT_EQ(unit, controller->audioUnit());
    EXPECT_EQ(unit->componentDescription(), describe("aufx", "Mx3e"));
    EXPECT_EQ(controller->steps, 1);
    EXPECT_EQ(controller->stepsOffTheMainThread, 0);
}

TEST_F(ExtensionFactory, EveryLaterRequestGetsTheFirstAudioUnitWhateverItDescribes) {
    auto controller = std::make_shared<WatchedController>();
    const auto first = controller->createAudioUnitWithComponentDescription(describe("aufx", "Mx3e"), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(controller->createAudioUnitWithComponentDescription(describe("aufx", "Mx3e"), nullptr), first);
    // Type and subtype both differ from the first request, yet the existing unit is returned; the
    // check on its description below shows that it was not altered either.
    EXPECT_EQ(controller->createAudioUnitWithComponentDescription(describe("aumu", "Mx3i"), nullptr), first);
    EXPECT_EQ(requestFromAnotherThread(*controller, describe("aumu", "Othr"), nullptr), first);
    EXPECT_EQ(first->componentDescription(), describe("aufx", "Mx3e"));
    EXPECT_EQ(controller->getAudioUnit(), first);
    EXPECT_EQ(controller->stepsOffTheMainThread, 0);
}

TEST_F(ExtensionFactory, TheAudioUnitThatLoadingTheViewMadeIsTheAnswer) {
    // This program's bundle declares aufx Mx3l Orvn, as an extension's does (CMakeLists.txt).
    auto controller = std::make_shared<WatchedController>();
    ASSERT_NE(controller->view(), nullptr);
    const auto made = controller->audioUnit();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->componentDescription(), describe("aufx", "Mx3l"));
    // The request names Mx3e but gets the Mx3l unit made from the bundle's declaration: a unit
    // that already exists wins over the description.
    EXPECT_EQ(requestFromAnotherThread(*controller, describe("aufx", "Mx3e"), nullptr), made);
}

TEST_F(ExtensionFactory, ANullAnswerAlwaysCarriesAnError) {
    struct Case {
        const char* what;
        WatchedController::Step step;
        NSError expected;
    };
    const Case cases[] = {
        {"the step gives no error", WatchedController::Step::giveNothing,
         NSError(platform::NSOSStatusErrorDomain, platform::kAudioUnitErr_FailedInitialization)},
        {"the step's error is passed on", WatchedController::Step::giveNothingWithError,
         NSError::errorWithDescription("TestDomain", 7, "no audio unit today")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh controller for each case, so that no unit or error carries over from the case
        // before.
        auto controller = std::make_shared<WatchedController>();
        controller->step = c.step;
        NSError onMain;
        EXPECT_EQ(controller->createAudioUnitWithComponentDescription(describe("aufx", "Mx3e"), &onMain), nullptr);
        EXPECT_EQ(onMain, c.expected);
        NSError offMain;
        // Second request to the same controller: an earlier failure must still give null with the
        // same error, now across threads.
        EXPECT_EQ(requestFromAnotherThread(*controller, describe("aufx", "Mx3e"), &offMain), nullptr);
        EXPECT_EQ(offMain, c.expected);
        // A caller may pass no error object; the answer is still null.
        EXPECT_EQ(controller->createAudioUnitWithComponentDescription(describe("aufx", "Mx3e"), nullptr), nullptr);
    }
}

} // namespace
