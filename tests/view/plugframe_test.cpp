// AUPlugFrame on its own: interfaces, counting, and where a resize request goes.
#include "view/auplugframe.h"

#include "viewrects.h"

#include "orvanne/iptr.h"
#include "platform/nsrunloop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

using namespace Orvanne;

namespace {

// A frame whose resize function records the rectangles it receives.
struct RecordingFrame {
    // Declared before the frame, whose initializer copies this pointer into the resize function.
    // The list is thus shared and can still be read after the frame is gone.
    std::shared_ptr<std::vector<ViewRect>> received = std::make_shared<std::vector<ViewRect>>();
    // Takes over the reference a new frame starts with, so the count is 1 while nothing else holds
    // it. The rectangle is copied because the function only receives a pointer.
    IPtr<AUPlugFrame> frame{new AUPlugFrame([received = received](ViewRect* size) { received->push_back(*size); })};
};

TEST(AUPlugFrame, AnswersOnlyItsOwnInterfacesAddingAReference) {
    RecordingFrame recording;
    AUPlugFrame& frame = *recording.frame;
    struct Row {
        const char* name;
        const uint8* iid;
        ResultCode result;
    };
    const Row rows[] = {
        {"FUnknown", FUnknown::iid.data, resultOk},
        {"IPlugFrame", IPlugFrame::iid.data, resultOk},
        {"IPlugView", IPlugView::iid.data, resultNoInterface},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as a non-null value, so a refusal passes only if the frame itself sets the answer
        // to null.
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(frame.queryInterface(row.iid, &answer), row.result);
        if (row.result == resultOk) {
            EXPECT_EQ(answer, static_cast<IPlugFrame*>(&frame));
            EXPECT_EQ(frame.__funknownRefCount, 2);
            // Gives back the reference that the query added, so the next row starts from a count
            // of 1 again.
            EXPECT_EQ(frame.release(), 1u);
        } else {
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(frame.__funknownRefCount, 1);
        }
    }
}

// Counts by hand with a raw pointer, to see what each release answers. A new frame starts at 1, so
// it takes two releases after the one addRef to destroy it.
TEST(AUPlugFrame, LastReleaseDestroysTheResizeFunction) {
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = captured;
    // The value is moved into the function, leaving the test with only a weak pointer: it expires
    // exactly when the function is destroyed.
    auto* frame = new AUPlugFrame([captured = std::move(captured)](ViewRect*) {});
    EXPECT_EQ(frame->addRef(), 2u);
    EXPECT_EQ(frame->release(), 1u);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(frame->release(), 0u);
    EXPECT_TRUE(watch.expired());
}

TEST(AUPlugFrame, ResizeOnTheMainThreadRunsAtOnceAndANullRectangleIsRefused) {
    RecordingFrame recording;
    ViewRect size{10, 20, 310, 220};
    EXPECT_EQ(recording.frame->resizeView(nullptr, &size), resultOk);
    EXPECT_EQ(*recording.received, std::vector<ViewRect>({size}));
    // Refused before the resize function is called, so the list still holds one rectangle.
    EXPECT_EQ(recording.frame->resizeView(nullptr, nullptr), resultInvalidArgument);
    EXPECT_EQ(recording.received->size(), 1u);
}

TEST(AUPlugFrame, AnEmptiedFrameAnswersFalseAndDropsRequestsStillQueued) {
    RecordingFrame recording;
    ViewRect size{0, 0, 300, 200};
    // One request from another thread waits in the main queue while the frame is emptied.
    auto queued = std::async(std::launch::async, [&] { return recording.frame->resizeView(nullptr, &size); });
    // The main run loop has not run yet, so an answer here shows that the caller does not wait for
    // the resize.
    ASSERT_EQ(queued.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the caller was blocked";
    // For a request from another thread, success means that it was queued, not that it was carried
    // out.
    EXPECT_EQ(queued.get(), resultOk);
    recording.frame->clear();
    EXPECT_TRUE(recording.frame->isEmpty());
    // Runs the queued request only after the frame was emptied; it has to find no function and do
    // nothing.
    platform::NSRunLoop::mainRunLoop().processPending();
    EXPECT_TRUE(recording.received->empty());

    // An emptied frame answers false on the main thread and, just below, from another thread too,
    // where the request is no longer reported as accepted.
    EXPECT_EQ(recording.frame->resizeView(nullptr, &size), resultFalse);
    auto late = std::async(std::launch::async, [&] { return recording.frame->resizeView(nullptr, &size); });
    EXPECT_EQ(late.get(), resultFalse);
    // The null rectangle is checked first: even an emptied frame answers with the argument error
    // rather than false.
    EXPECT_EQ(recording.frame->resizeView(nullptr, nullptr), resultInvalidArgument);
}

TEST(AUPlugFrame, ARequestFromAnotherThreadRunsWhenTheMainRunLoopRuns) {
    RecordingFrame recording;
    ViewRect size{0, 0, 320, 240};
    auto request = std::async(std::launch::async, [&] { return recording.frame->resizeView(nullptr, &size); });
    ASSERT_EQ(request.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the caller was blocked";
    EXPECT_EQ(request.get(), resultOk);
    EXPECT_TRUE(recording.received->empty()) << "ran on the calling thread";
    // The queued task holds the frame: the creator's reference may go first.
    AUPlugFrame* frame = recording.frame.take();
    // One reference is left after the creator's is released, the one held by the queued task.
    // Without it the frame would be destroyed before the main loop reaches the request.
    EXPECT_EQ(frame->release(), 1u);
    // Runs the main loop until the rectangle arrives, for at most ten seconds, so a lost request
    // fails the test instead of hanging it.
    EXPECT_TRUE(platform::NSRunLoop::mainRunLoop().runUntil(
        [&] { return !recording.received->empty(); }, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(*recording.received, std::vector<ViewRect>({size}));
}

} // namespace
