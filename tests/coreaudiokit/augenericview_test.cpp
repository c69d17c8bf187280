// AUGenericView over an audio unit of the tests' own (treeunit.h): controls and groups as the tree
// has them, edits that reach the tree once, changes by others shown without an echo, a replaced
// tree, read-only meters, and trees no real audio unit should have.
#include "treeunit.h"
#include "viewparts.h"

#include "platform/augenericview.h"
#include "platform/auparametertree.h"
#include "rtcheck/allocationhook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using namespace platform;
using namespace genericviewtest;

namespace {

// A view of the small tree, shown, with a counter of every value change the tree reports (its
// value observer hears all of them, whoever sets them) and a host's observer of its own.
class SmallTreeView : public ::testing::Test {
protected:
    // The value observer runs inside each setValue, on the thread that makes the call, so a test
    // can read the counters right after an edit without waiting.
    void SetUp() override {
        tree->setImplementorValueObserver([this](AUParameter& parameter, AUValue value) {
            ++changes;
            lastAddress = parameter.address();
            lastValue = value;
        });
        hostToken = tree->tokenByAddingParameterObserver([this](AUParameterAddress, AUValue) { ++hostHeard; });
        view.show();
    }

    // The address must belong to the small tree, since the result is dereferenced. This looks in
    // the fixture's tree even after the unit has been given another.
    AUParameter& p(AUParameterAddress address) { return *tree->parameterWithAddress(address); }

    // Declaration order matters: unit is made from tree and view from unit, and destruction runs
    // the other way, so the view goes first of the three.
    std::shared_ptr<AUParameterTree> tree = smallTree();
    std::shared_ptr<TreeUnit> unit = TreeUnit::make(tree);
    AUGenericView view{unit};
    // Atomic because one test sets values from a second thread, and the observers then write these
    // there.
    std::atomic<int> changes{0};
    std::atomic<AUParameterAddress> lastAddress{0};
    std::atomic<AUValue> lastValue{0};
    std::atomic<int> hostHeard{0};
    AUParameterObserverToken hostToken = nullptr;
};

// The expected lists are the tree walked depth first: Sound's own parameters, then Attack in the
// nested Envelope, then Level, which hangs from the root and so lies in no group box.
TEST_F(SmallTreeView, hasOneControlPerParameterInTheTreesGroupsAndOrder) {
    EXPECT_EQ((QStringList{"Sound", "Envelope"}), texts<QGroupBox>(view, "group"));
    const auto groups = view.findChildren<QGroupBox*>("group");
    ASSERT_EQ(2, groups.size());
    EXPECT_EQ(groups[0], groups[1]->parentWidget()) << "Envelope sits inside Sound";
    EXPECT_EQ((QStringList{"Cutoff", "Bypass", "Shape", "Attack", "Level"}), texts<QLabel>(view, "name"));

    EXPECT_NE(nullptr, control<QSlider>(view, cutoffAddress));
    EXPECT_NE(nullptr, control<QCheckBox>(view, bypassAddress));
    EXPECT_NE(nullptr, control<QSlider>(view, attackAddress));
    EXPECT_NE(nullptr, control<QSlider>(view, levelAddress));
    const auto* shape = control<QComboBox>(view, shapeAddress);
    ASSERT_NE(nullptr, shape);
    ASSERT_EQ(3, shape->count());
    EXPECT_EQ("Sine", shape->itemText(0));
    EXPECT_EQ("Saw", shape->itemText(2));
    EXPECT_TRUE(groups[0]->isAncestorOf(control(view, shapeAddress)));
    EXPECT_FALSE(groups[0]->isAncestorOf(control(view, levelAddress)));

    // Values as they start (min), in the audio unit's words, with the unit.
    EXPECT_EQ("<20.0> Hz", valueText(view, cutoffAddress));
    // Bypass has no unit name, so nothing follows the text. The angle brackets come from the small
    // tree's string callback and tell its text from a plain number.
    EXPECT_EQ("<0.0>", valueText(view, bypassAddress));
    EXPECT_EQ("<-60.0> dB", valueText(view, levelAddress));
    EXPECT_EQ(0, shape->currentIndex());
    EXPECT_EQ(0, changes) << "building the view sets nothing";
}

// Each key moves its control from the starting minimum, so the values follow from the ranges: End
// takes Cutoff to 20000, a page is 100 of Attack's 1000 positions and gives 0.1, and Shape's next
// item is 0 + 1 = 1.
TEST_F(SmallTreeView, editsSetTheTreeOnceAndAreNotEchoed) {
    struct Case {
        const char* trace;
        AUParameterAddress address;
        Qt::Key key;
        AUValue value;
        const char* text;
    };
    const Case cases[] = {
        {"slider to its end", cutoffAddress, Qt::Key_End, 20000, "<20000.0> Hz"},
        {"slider a page up", attackAddress, Qt::Key_PageUp, 0.1f, "<0.1> s"},
        {"check box on", bypassAddress, Qt::Key_Space, 1, "<1.0>"},
        {"combo box to the next item", shapeAddress, Qt::Key_Down, 1, "<1.0>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        changes = 0;
        hostHeard = 0;
        QTest::keyClick(control(view, c.address), c.key);
        EXPECT_EQ(1, changes);
        EXPECT_EQ(c.address, lastAddress);
        EXPECT_FLOAT_EQ(c.value, lastValue);
        EXPECT_FLOAT_EQ(c.value, p(c.address).value());
        EXPECT_EQ(1, hostHeard) << "other observers hear the edit";
        EXPECT_EQ(c.text, valueText(view, c.address));
        // If the view took its own edit for an outside change, this call would handle it, and a
        // control that wrote the value back would raise the count to 2.
        view.showChanges();
        EXPECT_EQ(1, changes) << "the view's own edit does not come back to it";
    }
    QTest::keyClick(control(view, bypassAddress), Qt::Key_Space);
    EXPECT_EQ(0.0f, p(bypassAddress).value()) << "and off again";
}

// One gesture through press, move, outside change and release. The steps build on each other: the
// release is judged by the 5000 set while the slider is down.
TEST_F(SmallTreeView, aHeldSliderMarksItsGestureAndIsNotMovedUnderThePointer) {
    auto* slider = control<QSlider>(view, cutoffAddress);
    slider->setSliderDown(true); // as a mouse press on the handle does
    EXPECT_EQ(0, changes) << "a touch at the current value changes nothing";
    // Halfway along 20 to 20000: 20 + 19980 * 500 / 1000 = 10010.
    slider->setSliderPosition(500);
    EXPECT_FLOAT_EQ(10010.0f, p(cutoffAddress).value());

    p(cutoffAddress).setValue(5000); // automation while the user holds the slider
    view.showChanges();
    EXPECT_EQ(500, slider->value());
    EXPECT_EQ("<5000.0> Hz", valueText(view, cutoffAddress));

    // Clears the counts of the move and the automation. A release that wrote the handle's position
    // would count here, and would put 10010 over the 5000.
    changes = 0;
    slider->setSliderDown(false);
    EXPECT_EQ(0, changes) << "the release at the current value changes nothing";
    // 4980 / 19980 * 1000 = 249.2. Position 249 itself stands for about 4995, so writing it back
    // would alter the value.
    EXPECT_EQ(249, slider->value()) << "then it shows the value: 5000 Hz is position 249 of 1000";
}

TEST_F(SmallTreeView, followsChangesByOthersWithoutSettingThemAgain) {
    // A host's automation, and a plug-in's edit made with its own token as originator.
    p(cutoffAddress).setValue(10010);
    p(bypassAddress).setValue(1);
    // The originator is the host's token, not one of the view's, so the view still has to show
    // this change.
    p(shapeAddress).setValue(2, hostToken, 0, AUParameterAutomationEventTypeValue);
    p(levelAddress).setValue(-6);
    p(attackAddress).setValue(0.25f);
    ASSERT_EQ(5, changes);
    view.showChanges();

    EXPECT_EQ(500, control<QSlider>(view, cutoffAddress)->value());
    EXPECT_EQ("<10010.0> Hz", valueText(view, cutoffAddress));
    EXPECT_TRUE(control<QCheckBox>(view, bypassAddress)->isChecked());
    EXPECT_EQ("<1.0>", valueText(view, bypassAddress));
    EXPECT_EQ(2, control<QComboBox>(view, shapeAddress)->currentIndex());
    // -6 is 54 of the 60 dB between -60 and 0, hence 900 of 1000.
    EXPECT_EQ(900, control<QSlider>(view, levelAddress)->value());
    EXPECT_EQ("<-6.0> dB", valueText(view, levelAddress));
    EXPECT_EQ(250, control<QSlider>(view, attackAddress)->value());
    EXPECT_EQ(5, changes) << "showing a change sets nothing";
    EXPECT_FLOAT_EQ(10010.0f, p(cutoffAddress).value());
    EXPECT_FLOAT_EQ(0.25f, p(attackAddress).value()) << "not rounded to a slider position";
}

// Nothing here calls showChanges: qWaitFor runs the event loop, and the view's timer has to fire
// in it and fetch what the other thread has set.
TEST_F(SmallTreeView, picksUpChangesFromAnotherThreadOnItsTimerWhileTheyCome) {
    // Hidden: this is about the pick-up, not painting (whose worker threads Qt keeps to itself).
    view.hide();
    std::thread render([this] {
        // 101 values from 0 to 1 in steps of 0.01. The last stands at position 1000 and the one
        // before at 990, so reaching 1000 shows that the final value was not lost.
        for (int i = 0; i <= 100; ++i) {
            p(attackAddress).setValue(static_cast<AUValue>(i) / 100.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    auto* slider = control<QSlider>(view, attackAddress);
    const bool reached = QTest::qWaitFor([&] { return slider->value() == 1000; }, 5000);
    // Joined before any expectation, whether or not the wait ran out: destroying a joinable thread
    // ends the program, and the lambda uses the fixture.
    render.join();
    EXPECT_TRUE(reached) << slider->value();
    EXPECT_EQ("<1.0> s", valueText(view, attackAddress));
    EXPECT_EQ(101, changes);
}

TEST_F(SmallTreeView, hearsAChangeWithoutAllocatingOrLocking) {
    // The tree tells the view on the thread that sets the value, the render thread included.
    Orvanne::AllocationHook hook;
    // The address lookup in p() and the fixture's two observers run under the hook too; the
    // observers only write atomics.
    p(cutoffAddress).setValue(300);
    p(levelAddress).setValue(-12);
    EXPECT_EQ(0u, hook.allocations());
    EXPECT_EQ(0u, hook.locks());
}

TEST_F(SmallTreeView, aReadOnlyParameterIsShownButCannotBeEdited) {
    auto* meter = control<QSlider>(view, levelAddress);
    EXPECT_FALSE(meter->isEnabled());
    EXPECT_TRUE(meter->isVisibleTo(&view));
    // End would take an editable slider to 0 dB, so a value still at -60 shows that the key had no
    // effect.
    QTest::keyClick(meter, Qt::Key_End);
    EXPECT_EQ(0, changes);
    EXPECT_EQ(-60.0f, p(levelAddress).value());
    for (AUParameterAddress writable : {cutoffAddress, bypassAddress, shapeAddress, attackAddress})
        EXPECT_TRUE(control(view, writable)->isEnabled()) << writable;
}

TEST_F(SmallTreeView, aReplacedTreeRebuildsThePanel) {
    auto replacement = AUParameterTree::createTreeWithChildren(
        {AUParameterTree::createGroupWithIdentifier("out", "Output", {parameter("Volume", 9, -60, 6, 0, "dB")})});
    // The unit announces the new tree, and the next showChanges drops the old controls and builds
    // new ones, so each control is looked up afresh after it.
    unit->replaceTree(replacement);
    view.showChanges();
    EXPECT_EQ((QStringList{"Output"}), texts<QGroupBox>(view, "group"));
    EXPECT_EQ((QStringList{"Volume"}), texts<QLabel>(view, "name"));
    ASSERT_NE(nullptr, control<QSlider>(view, 9));
    EXPECT_EQ(nullptr, control(view, cutoffAddress));

    replacement->parameterWithAddress(9)->setValue(0);
    view.showChanges();
    // Volume spans 66 dB from -60 to 6: 60 / 66 * 1000 = 909.1.
    EXPECT_EQ(909, control<QSlider>(view, 9)->value()) << "the new tree is observed";
    QTest::keyClick(control(view, 9), Qt::Key_Home);
    EXPECT_EQ(-60.0f, replacement->parameterWithAddress(9)->value()) << "and edited";

    p(cutoffAddress).setValue(1000); // the old tree lives on in this test; the view has let it go
    view.showChanges();
    EXPECT_EQ(nullptr, control(view, cutoffAddress));
}

// What counts is parameters, not nodes: a tree with one empty group is as empty as no tree. Even
// then the preferred size keeps a floor of 320 by 120.
TEST(AUGenericView, withNothingToShowSaysSoInAShortText) {
    struct Case {
        const char* trace;
        std::shared_ptr<AUAudioUnit> unit;
        const char* text;
    };
    const Case cases[] = {
        {"no audio unit", nullptr, "No audio unit."},
        {"no tree", TreeUnit::make(nullptr), "This audio unit has no parameters."},
        {"an empty tree", TreeUnit::make(AUParameterTree::createTreeWithChildren({})),
         "This audio unit has no parameters."},
        {"only empty groups",
         TreeUnit::make(AUParameterTree::createTreeWithChildren({AUParameterTree::createGroupWithIdentifier("g", "G", {})})),
         "This audio unit has no parameters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        AUGenericView view(c.unit);
        view.show();
        view.showChanges();
        EXPECT_EQ(0, controlCount(view));
        EXPECT_EQ((QStringList{c.text}), texts<QLabel>(view, "emptyText"));
        const QSize size = view.preferredSize();
        EXPECT_GE(size.width(), 320);
        EXPECT_GE(size.height(), 120);
    }
}

// The view is neither shown nor told to catch up, so its timer must already run while there is no
// tree to observe.
TEST(AUGenericView, aTreeThatWasEmptyAndGetsParametersShowsThem) {
    const auto unit = TreeUnit::make(nullptr);
    AUGenericView view(unit);
    unit->replaceTree(smallTree());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controlCount(view) == 5; }, 5000)) << "on the view's own timer";
    EXPECT_TRUE(texts<QLabel>(view, "emptyText").isEmpty());
}

TEST(AUGenericView, followsATreeWhoseObserverSlotsAreAllTakenByComparingValues) {
    const auto tree = smallTree();
    std::vector<AUParameterObserverToken> others;
    // Takes slots until the tree hands out a null token. The view is made after that, so it gets
    // no observer of its own.
    while (const auto token = tree->tokenByAddingParameterObserver([](AUParameterAddress, AUValue) {}))
        others.push_back(token);
    ASSERT_EQ(AUParameterTree::kMaxParameterObservers, others.size());
    AUGenericView view(TreeUnit::make(tree));

    // No observer tells the view of this set, so showChanges can find it only by looking at the
    // parameter's value.
    tree->parameterWithAddress(cutoffAddress)->setValue(20000);
    view.showChanges();
    EXPECT_EQ(1000, control<QSlider>(view, cutoffAddress)->value());
    EXPECT_EQ("<20000.0> Hz", valueText(view, cutoffAddress));
    QTest::keyClick(control(view, shapeAddress), Qt::Key_Down);
    EXPECT_EQ(1.0f, tree->parameterWithAddress(shapeAddress)->value()) << "and still edits";
}

// The counts below are fixed by this tree: 30 * 100 grouped parameters, one at the bottom of the
// nest and five loose ones make 3006 controls. The tree has no string callback, so values show as
// plain numbers.
TEST(AUGenericView, survivesTreesNoRealAudioUnitHas) {
    constexpr AUValue nan = std::numeric_limits<AUValue>::quiet_NaN();
    // Thousands of parameters in groups of 100.
    std::vector<std::shared_ptr<AUParameterNode>> groups;
    for (int g = 0; g < 30; ++g) {
        std::vector<std::shared_ptr<AUParameterNode>> members;
        for (int i = 0; i < 100; ++i) members.push_back(parameter("P" + std::to_string(i), 1000 + g * 100 + i, 0, 1));
        groups.push_back(AUParameterTree::createGroupWithIdentifier("g" + std::to_string(g), "", std::move(members)));
    }
    // Nested deeper than any view can indent.
    std::shared_ptr<AUParameterNode> deep = parameter("Deepest", 1, 0, 1);
    // Each pass wraps the last node in one more group, so d0 holds the parameter and d39 is
    // outermost.
    for (int depth = 0; depth < 40; ++depth)
        deep = AUParameterTree::createGroupWithIdentifier("d" + std::to_string(depth), "", {deep});
    groups.push_back(deep);
    // No name, no identifier; a value that is no number (refused: the parameter keeps its own);
    // two parameters at one address; endless texts.
    auto anonymous = AUParameterTree::createParameterWithIdentifier("", "", 2, 0, 1, kAudioUnitParameterUnit_Boolean,
                                                                    "", readWrite, {}, {});
    auto notANumber = parameter("NaN", 3, 0, 10, kAudioUnitParameterUnit_Indexed, "", readWrite, {"a", "b"});
    auto twinA = parameter("Twin A", 4, 0, 1);
    auto twinB = parameter("Twin B", 4, 0, 1);
    auto endless = parameter(std::string(10000, 'N'), 5, 0, 1, 0, std::string(10000, 'u'), readWrite,
                             {std::string(10000, 's')});
    // The vector copies shared pointers, so notANumber and twinA can still be set directly once
    // the tree has taken the nodes. twinA needs that: an address cannot tell it from twinB.
    for (auto& node : std::vector<std::shared_ptr<AUParameterNode>>{anonymous, notANumber, twinA, twinB, endless})
        groups.push_back(node);
    // Set before the view is built, so the view first reads the parameter after the refusal: it
    // still holds its minimum 0, hence item 0 and the text "0" below.
    notANumber->setValue(nan);
    const auto tree = AUParameterTree::createTreeWithChildren(std::move(groups));
    ASSERT_NE(nullptr, tree);
    const auto unit = TreeUnit::make(tree);

    AUGenericView view(unit);
    view.show();
    EXPECT_EQ(3006, controlCount(view));
    EXPECT_NE(nullptr, view.findChild<QScrollArea*>("parameterScrollArea"));
    const QSize size = view.preferredSize();
    EXPECT_LE(size.width(), 1000);
    EXPECT_EQ(700, size.height()) << "taller content scrolls";

    // The 30 subtracted are the flat groups, a box each. Of the 40 nested groups 8 get a box and
    // the other 32 only a heading label.
    EXPECT_EQ(8, view.findChildren<QGroupBox*>("group", Qt::FindChildrenRecursively).size() - 30);
    EXPECT_EQ(32, view.findChildren<QLabel*>("groupHeading").size());
    EXPECT_EQ("Parameter 2", part<QLabel>(view, "name", 2)->text());
    EXPECT_EQ(0, control<QComboBox>(view, 3)->currentIndex());
    EXPECT_EQ("0", valueText(view, 3));
    EXPECT_LE(part<QLabel>(view, "name", 5)->text().size(), 48);
    EXPECT_LE(valueText(view, 5).size(), 48);
    EXPECT_LE(control<QComboBox>(view, 5)->itemText(0).size(), 48);

    // Twins at one address each show their own parameter when the address changes.
    twinA->setValue(1);
    view.showChanges();
    QList<int> twinPositions;
    // The sliders come in tree order, twin A first. Both share address 4, yet each must read its
    // own parameter: 1 is position 1000, and the untouched twin stays at 0.
    for (const auto* slider : view.findChildren<QSlider*>("control"))
        if (addressOf(*slider) == QVariant::fromValue<qulonglong>(4)) twinPositions << slider->value();
    EXPECT_EQ((QList<int>{1000, 0}), twinPositions);

    auto* combo = control<QComboBox>(view, 3);
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_GE(combo->currentIndex(), 0);
    EXPECT_EQ(1, combo->currentIndex());
    EXPECT_EQ(static_cast<AUValue>(combo->currentIndex()), notANumber->value());

    auto& first = *tree->parameterWithAddress(1000);
    first.setValue(0.5f);
    view.showChanges();
    EXPECT_EQ(500, control<QSlider>(view, 1000)->value());
    // The parameter refuses the NaN and keeps 0.5, so position and text stay as they were.
    first.setValue(nan);
    view.showChanges();
    EXPECT_EQ(500, control<QSlider>(view, 1000)->value());
    EXPECT_EQ("0.5", valueText(view, 1000));
}

} // namespace
