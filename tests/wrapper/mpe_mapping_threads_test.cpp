// The MPE mapping rebuilt by two threads at once (the creating thread and the main thread, where
// the plug-in's restart requests run), while the render thread reads it. Meant to run under
// ThreadSanitizer as well.
#include "wrapperfixture.h"

#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"
#include "wrapper/mpehandler.h"
#include "wrapper/mpemappingwriter.h"

#include <array>
#include <atomic>
#include <thread>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::makeNoteExpression;

namespace wrappertest {
namespace {

// The note-expression types a plug-in answer gives X movement, Y movement and pressure.
using Answer = std::array<NoteExpressionTypeId, 3>;
constexpr std::array<Answer, 3> answers = {{
    {noteExpressionTuning, noteExpressionBrightness, noteExpressionVolume}, // the configured one
    {noteExpressionBrightness, noteExpressionVolume, noteExpressionTuning},
    {noteExpressionVolume, noteExpressionTuning, noteExpressionBrightness},
}};

// Which answer the plug-in gives on this thread (0: the configured one).
thread_local int answerOnThisThread = 0;

void giveAnswer(PhysicalUIMappingList& list, int answer) {
    for (uint32 i = 0; i < list.count; ++i) {
        const uint32 gesture = list.entries[i].physicalUIType;
        const size_t slot = gesture == physicalUIXMovement ? 0 : gesture == physicalUIYMovement ? 1 : 2;
        list.entries[i].noteExpressionType = answers[static_cast<size_t>(answer)][slot];
    }
}

// Each type with a range of its own, so that a slot mixing two writes shows.
testsupport::PluginConfig instrumentWithDistinctRanges() {
    auto config = testsupport::instrumentConfig();
    config.controller.noteExpressions = {makeNoteExpression(noteExpressionVolume, "Volume", 0.0, 1.0),
                                         makeNoteExpression(noteExpressionTuning, "Tuning", -120.0, 120.0),
                                         makeNoteExpression(noteExpressionBrightness, "Brightness", -2.0, 2.0)};
    return config;
}

MPEHandler::MappedSlot slotOf(NoteExpressionTypeId type) {
    switch (type) {
    case noteExpressionVolume: return {type, 0.0, 1.0};
    case noteExpressionTuning: return {type, -120.0, 120.0};
    default: return {type, -2.0, 2.0};
    }
}

// The index of the answer whose whole mapping snapshot is, or -1.
int answerPublishedIn(const MPEHandler::MappingSnapshot& snapshot) {
    const auto same = [](const MPEHandler::MappedSlot& a, const MPEHandler::MappedSlot& b) {
        return a.type == b.type && a.minimum == b.minimum && a.maximum == b.maximum;
    };
    for (size_t a = 0; a < answers.size(); ++a) {
        const Answer& answer = answers[a];
        if (same(snapshot[static_cast<size_t>(MPE::Controller::X)], slotOf(answer[0])) &&
            same(snapshot[static_cast<size_t>(MPE::Controller::Y)], slotOf(answer[1])) &&
            same(snapshot[static_cast<size_t>(MPE::Controller::Pressure)], slotOf(answer[2])))
            return static_cast<int>(a);
    }
    return -1;
}

int answerPublishedBy(AUv3Wrapper& wrapper) {
    MPEHandler::MappingSnapshot snapshot;
    if (!MPEHandler::readMPEMapping(AUv3WrapperTestSeam::engine(wrapper).mpeHandlerContext, snapshot)) return -2;
    return answerPublishedIn(snapshot);
}

class MPEMappingThreads : public WrapperTest {};

TEST_F(MPEMappingThreads, TwoThreadsRebuildingAtOncePublishOneWholeMappingAtATime) {
    auto config = instrumentWithDistinctRanges();
    config.controller.onPhysicalUIMappings = [](PhysicalUIMappingList& list) {
        giveAnswer(list, answerOnThisThread);
    };
    auto wrapper = makeWrapper(config, "02");
    ASSERT_EQ(answerPublishedBy(*wrapper), 0);
    IEditController* controller = wrapper->editcontroller();
    MPEHandler::Context& context = AUv3WrapperTestSeam::engine(*wrapper).mpeHandlerContext;
    MPEMappingWriter writer;

    constexpr int rebuildsPerThread = 500;
    std::atomic<int> writing{2};
    std::atomic<int> started{0};
    std::vector<std::thread> writers;
    for (int w = 1; w <= 2; ++w)
        writers.emplace_back([&writing, &started, &writer, &context, controller, w] {
            answerOnThisThread = w;
            for (int k = 1; k <= rebuildsPerThread; ++k) {
                // In step: both rebuilds start together, so that their publications overlap.
                ++started;
                while (started.load() < 2 * k) std::this_thread::yield();
                writer.rebuild(controller, context);
            }
            --writing;
        });
    int mixed = 0;
    std::thread render([&] {
        MPEHandler::MappingSnapshot snapshot;
        while (writing.load() > 0)
            if (MPEHandler::readMPEMapping(AUv3WrapperTestSeam::engine(*wrapper).mpeHandlerContext, snapshot) && answerPublishedIn(snapshot) < 0)
                ++mixed;
    });
    for (auto& writer : writers) writer.join();
    render.join();

    EXPECT_EQ(mixed, 0) << "the render thread read a mapping no writer made";
    const int last = answerPublishedBy(*wrapper);
    EXPECT_TRUE(last == 1 || last == 2) << last;
    // The main thread's view is the same whole mapping.
    const Answer& answer = answers[static_cast<size_t>(std::max(last, 0))];
    const auto& map = AUv3WrapperTestSeam::engine(*wrapper).mpeHandlerContext.mpeMap;
    EXPECT_EQ((Answer{map[static_cast<size_t>(MPE::Controller::X)], map[static_cast<size_t>(MPE::Controller::Y)],
                      map[static_cast<size_t>(MPE::Controller::Pressure)]}),
              answer);
}

TEST_F(MPEMappingThreads, AnAnswerGivenBeforeALaterRebuildStartedDoesNotReplaceItsMapping) {
    // While answering the first rebuild with its old mapping (1), the plug-in changes to mapping 2
    // and reports it from the same thread: the rebuild it starts publishes 2, which stays.
    auto config = instrumentWithDistinctRanges();
    config.controller.onPhysicalUIMappings = [this](PhysicalUIMappingList& list) {
        if (answerOnThisThread != 1) return giveAnswer(list, answerOnThisThread);
        giveAnswer(list, 1);
        answerOnThisThread = 2;
        plugin->controller()->componentHandler()->restartComponent(restartNoteExpression);
    };
    auto wrapper = makeWrapper(config, "02");
    answerOnThisThread = 1;
    plugin->controller()->componentHandler()->restartComponent(restartNoteExpression);
    answerOnThisThread = 0;
    EXPECT_EQ(answerPublishedBy(*wrapper), 2);
}

} // namespace
} // namespace wrappertest
