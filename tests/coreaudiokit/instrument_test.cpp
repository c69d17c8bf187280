// The example instrument, which has no editor, through the wrapper as the container application
// shows it: registered in-process, instantiated through the component registry, its parameters in
// the generic view. Edits reach the plug-in's edit controller, the plug-in's own edits reach the
// view, and a rebuilt tree (new titles) rebuilds the panel.
#include "viewparts.h"

#include "examples/instrument/ids.h"
#include "platform/augenericview.h"
#include "platform/nsrunloop.h"
#include "testsupport/wrappertestseam.h"
#include "wrapper/auv3wrapper.h"

#include <QCheckBox>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform;
using namespace genericviewtest;
using namespace Orvanne::Examples::Instrument;
using Orvanne::Mox::AUv3Wrapper;

namespace {

std::shared_ptr<AUv3Wrapper> instantiateInstrument() {
    const AudioComponentDescription description{UTGetOSTypeFromString("aumu"), UTGetOSTypeFromString("Gvie"),
                                                UTGetOSTypeFromString("Orvn"), 0, 0};
    AUAudioUnit::registerSubclass<AUv3Wrapper>(description, "Orvanne: Generic View Instrument", 1);
    std::shared_ptr<AUAudioUnit> made;
    AUAudioUnit::instantiateWithComponentDescription(
        description, 0, [&](std::shared_ptr<AUAudioUnit> unit, const NSError*) { made = std::move(unit); });
    return std::dynamic_pointer_cast<AUv3Wrapper>(made);
}

// What the container application's event loop does besides Qt's: the platform's main queue.
void runMainQueue() { NSRunLoop::mainRunLoop().processPending(); }

TEST(GenericViewOfTheExampleInstrument, showsItsParametersInItsUnitsAndTalksToThePlugIn) {
    const auto unit = instantiateInstrument();
    ASSERT_NE(nullptr, unit);
    ASSERT_NE(nullptr, unit->editcontroller()) << "the plug-in did not load from the bundle";
    AUGenericView view(unit);
    view.show();

    EXPECT_EQ((QStringList{"Sound", "Output"}), texts<QGroupBox>(view, "group"));
    EXPECT_EQ((QStringList{"Pitch Bend", "Attack", "Release", "Brightness", "Program", "Volume", "MPE"}),
              texts<QLabel>(view, "name"));
    EXPECT_NE(nullptr, control<QCheckBox>(view, mpeId)) << "a two-state parameter";
    EXPECT_EQ("0.00 st", valueText(view, pitchBendId)) << "the plug-in's own text";

    // The view's edit reaches the processor's side of the tree and, over the main queue, the
    // plug-in's edit controller.
    QTest::keyClick(control(view, volumeId), Qt::Key_End);
    EXPECT_EQ(1.0f, unit->parameterTree()->parameterWithAddress(volumeId)->value());
    EXPECT_EQ("6.0 dB", valueText(view, volumeId));
    runMainQueue();
    EXPECT_EQ(1.0, unit->editcontroller()->getNormalizedValue(volumeId));

    QTest::keyClick(control(view, mpeId), Qt::Key_Space);
    runMainQueue();
    EXPECT_EQ(0.0, unit->editcontroller()->getNormalizedValue(mpeId));
    EXPECT_EQ("Off", valueText(view, mpeId));

    // The plug-in's own edit (as its editor would make it) shows in the view.
    Orvanne::Mox::IComponentHandler& handler = Orvanne::Mox::AUv3WrapperTestSeam::componentHandler(*unit);
    handler.beginEdit(volumeId);
    handler.performEdit(volumeId, 0.5);
    handler.endEdit(volumeId);
    view.showChanges();
    EXPECT_EQ(500, control<QSlider>(view, volumeId)->value());
    EXPECT_EQ("-27.0 dB", valueText(view, volumeId));

    // New titles: the wrapper builds a new tree and says so; the view follows it.
    Orvanne::Mox::AUv3WrapperTestSeam::parameters(*unit).onParamTitlesChanged();
    view.showChanges();
    EXPECT_EQ(7, controlCount(view));
    unit->parameterTree()->parameterWithAddress(brightnessId)->setValue(0.25f);
    view.showChanges();
    EXPECT_EQ(250, control<QSlider>(view, brightnessId)->value());
    EXPECT_EQ("25 %", valueText(view, brightnessId));
    runMainQueue();
}

} // namespace
