// The parameter tree: its shape, look-ups, text conversion, and who is told of which change.
#include "platform/auparametertree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace platform;

namespace {

using Change = std::pair<AUParameterAddress, AUValue>;

// An empty identifier is replaced by the address as text, so makeParameter(3) is called "3" and
// shown as "Parameter 3". Tests that put equal addresses into one tree pass identifiers of their
// own to keep the twins apart. The range is 0 to 1, which the clamping tests count on, and a new
// parameter starts at 0.
std::shared_ptr<AUParameter> makeParameter(AUParameterAddress address, const std::string& identifier = "") {
    return AUParameterTree::createParameterWithIdentifier(
        identifier.empty() ? std::to_string(address) : identifier, "Parameter " + std::to_string(address), address,
        0.0f, 1.0f, kAudioUnitParameterUnit_CustomUnit, "dB",
        kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable, {}, {});
}

// Root: parameter 1, group "Osc" with parameter 2 and group "Osc.Env" with parameter 3.
class ParameterTreeTest : public ::testing::Test {
protected:
    // Members are initialized in the order they are declared, so the leaves come first, then the
    // inner group, the outer group and the tree. Moving a group above its children would hand it
    // pointers that are not yet set.
    std::shared_ptr<AUParameter> p1 = makeParameter(1);
    std::shared_ptr<AUParameter> p2 = makeParameter(2);
    std::shared_ptr<AUParameter> p3 = makeParameter(3);
    std::shared_ptr<AUParameterGroup> inner = AUParameterTree::createGroupWithIdentifier("Osc.Env", "Osc.Env", {p3});
    std::shared_ptr<AUParameterGroup> outer = AUParameterTree::createGroupWithIdentifier("Osc", "Osc", {p2, inner});
    std::shared_ptr<AUParameterTree> tree = AUParameterTree::createTreeWithChildren({p1, outer});

    std::vector<Change> valueObserved;
    std::vector<Change> firstObserved;
    std::vector<Change> secondObserved;
    // Both stay null until observeAll() has run, and a null token stands for "no originator" in
    // setValue().
    AUParameterObserverToken first = nullptr;
    AUParameterObserverToken second = nullptr;

    // Called by the tests that need it and not during set-up, so that ObserverSlotsRunOut finds
    // all slots free.
    void observeAll() {
        // The value observer is given the parameter itself, the other observers only its address.
        // All three lists store address and value, so they can be compared with the same expected
        // changes.
        tree->setImplementorValueObserver(
            [this](AUParameter& p, AUValue v) { valueObserved.emplace_back(p.address(), v); });
        first = tree->tokenByAddingParameterObserver([this](AUParameterAddress a, AUValue v) { firstObserved.emplace_back(a, v); });
        second = tree->tokenByAddingParameterObserver([this](AUParameterAddress a, AUValue v) { secondObserved.emplace_back(a, v); });
    }
};

TEST_F(ParameterTreeTest, ShapeAndAttributes) {
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->children().size(), 2u);
    EXPECT_EQ(tree->children()[0], p1);
    EXPECT_EQ(tree->children()[1], outer);
    EXPECT_EQ(outer->identifier(), "Osc");
    EXPECT_EQ(outer->displayName(), "Osc");
    // Groups are flattened in place, depth first: p1, then p2 from "Osc", then p3 from the group
    // nested in it. The groups themselves do not appear.
    EXPECT_EQ(tree->allParameters(), (std::vector<std::shared_ptr<AUParameter>>{p1, p2, p3}));
    EXPECT_EQ(outer->allParameters(), (std::vector<std::shared_ptr<AUParameter>>{p2, p3}));

    EXPECT_EQ(p3->identifier(), "3");
    EXPECT_EQ(p3->displayName(), "Parameter 3");
    EXPECT_EQ(p3->address(), 3u);
    EXPECT_EQ(p3->minValue(), 0.0f);
    EXPECT_EQ(p3->maxValue(), 1.0f);
    EXPECT_EQ(p3->unit(), 26u);
    EXPECT_EQ(p3->unitName(), "dB");
    // The readable and writable flags from makeParameter are the two top bits: 0x40000000 |
    // 0x80000000.
    EXPECT_EQ(p3->flags(), 0xC0000000u);
    EXPECT_EQ(p3->value(), 0.0f);
}

TEST_F(ParameterTreeTest, ParameterWithAddress) {
    EXPECT_EQ(tree->parameterWithAddress(1), p1);
    EXPECT_EQ(tree->parameterWithAddress(3), p3);
    EXPECT_EQ(tree->parameterWithAddress(4), nullptr);
    EXPECT_EQ(tree->parameterWithAddress(0xFFFFFFFFull), nullptr);

    // Addresses beyond 32 bits are whole addresses; of two equal ones the first in the tree wins.
    auto high = makeParameter(0xFFFFFFFFull, "-1");
    auto twinA = makeParameter(7, "a");
    auto twinB = makeParameter(7, "b");
    auto other = AUParameterTree::createTreeWithChildren(
        {twinA, AUParameterTree::createGroupWithIdentifier("g", "g", {twinB, high})});
    EXPECT_EQ(other->parameterWithAddress(0xFFFFFFFFull), high);
    EXPECT_EQ(other->parameterWithAddress(7), twinA);
}

TEST_F(ParameterTreeTest, NodesJoinOneTreeOnly) {
    EXPECT_EQ(AUParameterTree::createTreeWithChildren({p1}), nullptr); // p1 is in `tree`
    auto loose = makeParameter(9);
    // The same node twice within one call is refused like a node of another tree, since the second
    // occurrence finds it already taken.
    EXPECT_EQ(AUParameterTree::createTreeWithChildren({loose, loose}), nullptr);
    // A refused tree takes nobody: the parameter still joins a later one.
    EXPECT_NE(AUParameterTree::createTreeWithChildren({loose, nullptr}), nullptr);
    // No children at all is still a valid tree, so the result is used without a null check.
    EXPECT_EQ(AUParameterTree::createTreeWithChildren({})->allParameters().size(), 0u);
}

// Per row, the addresses of each group in tree order: every address finds the first of its
// parameters in depth-first order, however the runs of ascending addresses fall.
TEST(ParameterTreeLookUp, EveryAddressFindsItsFirstParameterInDepthFirstOrder) {
    // The names describe how the addresses fall into ascending runs: "in order" is a single run
    // across both groups, while "descending" starts a new run at each of its nine addresses.
    struct Case {
        const char* name;
        std::vector<std::vector<AUParameterAddress>> groups;
    };
    const Case cases[] = {
        {"in order", {{1, 2, 3}, {4, 5}}},
        {"groups interleaved", {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}},
        {"descending", {{9, 8, 7, 6, 5, 4, 3, 2, 1}}},
        {"twins across groups", {{5, 7}, {1, 5}, {7, 2}, {5}}},
        {"an odd number of runs", {{3}, {2}, {1}, {2}, {3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<AUParameterNode>> groups;
        std::vector<std::shared_ptr<AUParameter>> depthFirst;
        for (const auto& addresses : c.groups) {
            std::vector<std::shared_ptr<AUParameterNode>> members;
            for (AUParameterAddress address : addresses) {
                // The identifier comes from the position, not the address, so twins in one row
                // still differ. Since each group is flat and filled in turn, `depthFirst` ends up
                // in the order the tree should report.
                depthFirst.push_back(makeParameter(address, "p" + std::to_string(depthFirst.size())));
                members.push_back(depthFirst.back());
            }
            const std::string name = "g" + std::to_string(groups.size());
            groups.push_back(AUParameterTree::createGroupWithIdentifier(name, name, members));
        }
        const auto tree = AUParameterTree::createTreeWithChildren(groups);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->allParameters(), depthFirst);
        for (const auto& parameter : depthFirst) {
            // The search cannot come back empty, because `parameter` is itself in the list, so the
            // result may be dereferenced at once. In "twins across groups" the list is 5, 7, 1, 5,
            // 7, 2, 5: all three 5s must lead to p0 and both 7s to p1.
            const auto first = *std::find_if(depthFirst.begin(), depthFirst.end(), [&parameter](const auto& other) {
                return other->address() == parameter->address();
            });
            EXPECT_EQ(tree->parameterWithAddress(parameter->address()), first) << parameter->address();
        }
        // 0 and 10 lie below and above the addresses of every row, so these look-ups run off
        // either end of the range.
        EXPECT_EQ(tree->parameterWithAddress(0), nullptr);
        EXPECT_EQ(tree->parameterWithAddress(10), nullptr);
    }
}

TEST_F(ParameterTreeTest, ARefusedTreeGivesBackTheNodesItMarkedAndNoOthers) {
    auto a = makeParameter(11);
    auto b = makeParameter(12);
    auto c = makeParameter(13);
    auto inner = AUParameterTree::createGroupWithIdentifier("inner", "inner", {b});
    auto outer = AUParameterTree::createGroupWithIdentifier("outer", "outer", {a, inner});
    // Refused at the second c, after outer, a, inner, b and c were marked; then at p1, which is
    // in `tree` and must stay there.
    EXPECT_EQ(AUParameterTree::createTreeWithChildren({outer, c, c}), nullptr);
    // Getting as far as p1 already needs the first refusal to have released `outer` and all
    // beneath it.
    EXPECT_EQ(AUParameterTree::createTreeWithChildren({outer, p1, c}), nullptr);
    // Had the refused call released p1 along with its own nodes, p1 would count as free and this
    // tree would be created.
    EXPECT_EQ(AUParameterTree::createTreeWithChildren({p1}), nullptr);
    EXPECT_EQ(tree->parameterWithAddress(1), p1);

    // Succeeds only if both refusals gave back `outer`, a, `inner`, b and c. One nested node left
    // marked would make this null.
    const auto later = AUParameterTree::createTreeWithChildren({outer, c});
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->allParameters(), (std::vector<std::shared_ptr<AUParameter>>{a, b, c}));
    EXPECT_EQ(later->parameterWithAddress(12), b);
}

TEST(AUParameter, ImpossibleRangesAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so a plain `min > max` test would let the last two rows
    // through. NaN is therefore tried on each side.
    for (const auto& [min, max] : {std::pair{1.0f, 0.0f}, std::pair{nan, 1.0f}, std::pair{0.0f, nan}}) {
        EXPECT_EQ(AUParameterTree::createParameterWithIdentifier("x", "x", 0, min, max, 0, "", 0, {}, {}), nullptr)
            << min << ".." << max;
    }
    // A range of a single point is allowed. The starting value has to be 0.5 here, as 0 would lie
    // outside the range.
    auto point = AUParameterTree::createParameterWithIdentifier("x", "x", 0, 0.5f, 0.5f, 0, "", 0, {"on"}, {4, 5});
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->value(), 0.5f);
    EXPECT_EQ(point->valueStrings(), std::vector<std::string>{"on"});
    EXPECT_EQ(point->dependentParameters(), (std::vector<AUParameterAddress>{4, 5}));
}

// The rows act on the same p3 one after another, so each starts from the value the row before left
// behind: "touch at the current value" relies on the 0.75 set earlier. Reordering or inserting
// rows changes what they test. Value events are reported even when nothing moves, touch and
// release only when the value changes, and the originator is left out among the parameter
// observers but not for the value observer.
TEST_F(ParameterTreeTest, WhoIsToldOfWhichChange) {
    observeAll();
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything. The
        // parameter and the token of the first observer are passed in instead.
        void (*act)(AUParameter&, AUParameterObserverToken first);
        // This is the value after clamping: 7.0 is stored as 1.0. Clamping comes before the
        // comparison with the current value, so the touch at 3.0 becomes 1.0, finds the parameter
        // already there and tells nobody.
        AUValue value; // the value afterwards
        bool valueObserverTold;
        bool firstTold;
        bool secondTold;
    } cases[] = {
        {"setValue, no originator", [](AUParameter& p, AUParameterObserverToken) { p.setValue(0.25f); }, 0.25f, true, true, true},
        {"value event by first",
         [](AUParameter& p, AUParameterObserverToken t) { p.setValue(0.5f, t, 0, AUParameterAutomationEventTypeValue); },
         0.5f, true, false, true},
        {"value event with no originator",
         [](AUParameter& p, AUParameterObserverToken) { p.setValue(0.75f, nullptr, 0, AUParameterAutomationEventTypeValue); },
         0.75f, true, true, true},
        {"value event, same value again",
         [](AUParameter& p, AUParameterObserverToken t) { p.setValue(0.75f, t, 0, AUParameterAutomationEventTypeValue); },
         0.75f, true, false, true},
        {"touch at the current value",
         [](AUParameter& p, AUParameterObserverToken t) { p.setValue(0.75f, t, 0, AUParameterAutomationEventTypeTouch); },
         0.75f, false, false, false},
        {"release at the current value",
         [](AUParameter& p, AUParameterObserverToken t) { p.setValue(0.75f, t, 0, AUParameterAutomationEventTypeRelease); },
         0.75f, false, false, false},
        {"touch that moves the value",
         [](AUParameter& p, AUParameterObserverToken t) { p.setValue(0.125f, t, 0, AUParameterAutomationEventTypeTouch); },
         0.125f, true, false, true},
        {"unknown event type",
         [](AUParameter& p, AUParameterObserverToken t) {
             // The 0.9 must not be stored either: the expected 0.125 is what the touch before it
             // left.
             p.setValue(0.9f, t, 0, static_cast<AUParameterAutomationEventType>(7));
         },
         0.125f, false, false, false},
        // A value is a number within the range: anything else is refused or clamped.
        {"a value that is no number",
         [](AUParameter& p, AUParameterObserverToken) { p.setValue(std::numeric_limits<float>::quiet_NaN()); }, 0.125f,
         false, false, false},
        {"a value event that is no number",
         [](AUParameter& p, AUParameterObserverToken t) {
             // The sign does not make NaN a number. Neither form may reach the clamping, where
             // comparisons with it would all be false.
             p.setValue(-std::numeric_limits<float>::quiet_NaN(), t, 0, AUParameterAutomationEventTypeValue);
         },
         0.125f, false, false, false},
        {"above the range", [](AUParameter& p, AUParameterObserverToken) { p.setValue(7.0f); }, 1.0f, true, true, true},
        {"a touch beyond the maximum it is at",
         [](AUParameter& p, AUParameterObserverToken t) { p.setValue(3.0f, t, 0, AUParameterAutomationEventTypeTouch); },
         1.0f, false, false, false},
        {"infinity below the range",
         [](AUParameter& p, AUParameterObserverToken t) {
             // Unlike NaN, infinity has an order and is clamped: this one becomes the minimum and
             // is reported as 0.0, not as infinity.
             p.setValue(-std::numeric_limits<float>::infinity(), t, 0, AUParameterAutomationEventTypeValue);
         },
         0.0f, true, false, true},
        {"infinity above the range",
         [](AUParameter& p, AUParameterObserverToken) { p.setValue(std::numeric_limits<float>::infinity()); }, 1.0f,
         true, true, true},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so the lists hold only what this one write caused.
        valueObserved.clear();
        firstObserved.clear();
        secondObserved.clear();
        c.act(*p3, first);
        EXPECT_EQ(p3->value(), c.value) << c.what;
        // Exactly one entry is expected, so being told twice for a single write fails as well as
        // not being told.
        const std::vector<Change> told{{3, c.value}};
        const std::vector<Change> none;
        EXPECT_EQ(valueObserved, c.valueObserverTold ? told : none) << c.what;
        EXPECT_EQ(firstObserved, c.firstTold ? told : none) << c.what;
        EXPECT_EQ(secondObserved, c.secondTold ? told : none) << c.what;
    }
}

TEST_F(ParameterTreeTest, TheImplementorsValidatorDecidesWhichWritesAreTaken) {
    observeAll();
    std::vector<std::pair<AUValue, AUParameterObserverToken>> asked;
    tree->setImplementorValueValidator([&](AUParameter& p, AUValue v, AUParameterObserverToken originator) {
        EXPECT_EQ(&p, p2.get());
        asked.emplace_back(v, originator);
        // A plain setValue() arrives with a null originator, which differs from `first` and is
        // therefore turned down too.
        return originator == first; // only the first observer writes
    });

    p2->setValue(0.5f);
    // Clamped to 1.0 before the validator is asked, and still refused because of who is writing.
    p2->setValue(9.0f, second, 0, AUParameterAutomationEventTypeValue);
    EXPECT_EQ(p2->value(), 0.0f);
    // A refused write stops before anyone is told, and the parameter keeps its starting value.
    EXPECT_TRUE(valueObserved.empty());
    EXPECT_TRUE(firstObserved.empty());
    EXPECT_TRUE(secondObserved.empty());

    p2->setValue(0.5f, first, 0, AUParameterAutomationEventTypeValue);
    EXPECT_EQ(p2->value(), 0.5f);
    // The first observer made this write and so is not told of it. The second one is.
    EXPECT_EQ(secondObserved, (std::vector<Change>{{2, 0.5f}}));
    // It is asked with the value the parameter would take: within the range.
    EXPECT_EQ(asked, (std::vector<std::pair<AUValue, AUParameterObserverToken>>{
                         {0.5f, nullptr}, {1.0f, second}, {0.5f, first}}));

    // Null takes the validator away. The next write has no originator and would have been refused
    // before; now it goes through, and `asked` stays at three entries.
    tree->setImplementorValueValidator(nullptr);
    p2->setValue(0.25f);
    EXPECT_EQ(p2->value(), 0.25f);
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(ParameterTreeTest, ParametersOutsideATreeNotifyNobody) {
    observeAll();
    auto loose = makeParameter(1); // same address as p1, but in no tree
    loose->setValue(0.5f);
    EXPECT_EQ(loose->value(), 0.5f);
    EXPECT_EQ(valueObserved.size(), 0u);
    EXPECT_EQ(firstObserved.size(), 0u);
    // p1 is untouched although it shares the address: a write goes to the parameter object and is
    // not looked up by address.
    EXPECT_EQ(tree->parameterWithAddress(1)->value(), 0.0f);
}

TEST_F(ParameterTreeTest, RemovedObserversAreNotToldAgain) {
    observeAll();
    tree->removeParameterObserver(first);
    tree->removeParameterObserver(first);   // unknown by now: nothing happens
    tree->removeParameterObserver(nullptr); // likewise
    // The observers still registered are told as before, so a removal, even a repeated one, leaves
    // its neighbours alone.
    p1->setValue(1.0f);
    EXPECT_EQ(firstObserved.size(), 0u);
    EXPECT_EQ(secondObserved, (std::vector<Change>{{1, 1.0f}}));

    // A new observer never gets a token that was handed out before.
    const auto third = tree->tokenByAddingParameterObserver([](AUParameterAddress, AUValue) {});
    EXPECT_NE(third, nullptr);
    // `first` is the interesting one, because its place is free again. If the new observer got the
    // same token, a late second removal with the old one would take out the wrong observer.
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);

    // Null switches the value observer off, so the write of 0.0 is not recorded and the list keeps
    // only the 1.0 from before.
    tree->setImplementorValueObserver(nullptr);
    p1->setValue(0.0f);
    EXPECT_EQ(valueObserved, (std::vector<Change>{{1, 1.0f}}));
}

TEST_F(ParameterTreeTest, ObserverSlotsRunOut) {
    std::vector<AUParameterObserverToken> tokens;
    // Relies on the fixture having added no observers yet. With even one present, the last round
    // would already get null.
    for (std::size_t i = 0; i < AUParameterTree::kMaxParameterObservers; ++i) {
        tokens.push_back(tree->tokenByAddingParameterObserver([](AUParameterAddress, AUValue) {}));
        ASSERT_NE(tokens.back(), nullptr) << i;
    }
    EXPECT_EQ(tree->tokenByAddingParameterObserver([](AUParameterAddress, AUValue) {}), nullptr);
    EXPECT_EQ(tree->tokenByAddingParameterObserver(nullptr), nullptr);
    // One removal must make room for exactly the kind of registration that was refused above.
    tree->removeParameterObserver(tokens[10]);
    EXPECT_NE(tree->tokenByAddingParameterObserver([](AUParameterAddress, AUValue) {}), nullptr);
}

TEST_F(ParameterTreeTest, ObserverMayRemoveItselfWhileBeingTold) {
    int calls = 0;
    // The callback reads this by reference, since its own token is known only after the
    // registration returns. The first value is set after that.
    AUParameterObserverToken self = nullptr;
    self = tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) {
        ++calls;
        // The removal has to return while this very call is still running. If it waited for the
        // call to end, the test would hang.
        tree->removeParameterObserver(self);
    });
    p2->setValue(0.5f);
    p2->setValue(0.6f);
    EXPECT_EQ(calls, 1);
}

TEST_F(ParameterTreeTest, TextThroughTheCallbacks) {
    std::vector<std::pair<AUParameterAddress, bool>> asked; // address, value pointer given
    // A null pointer asks for the text of the current value, so the callback reads it from the
    // parameter: 0.5 gives "50 %".
    tree->setImplementorStringFromValueCallback([&](AUParameter& p, const AUValue* v) {
        asked.emplace_back(p.address(), v != nullptr);
        return std::to_string(static_cast<int>((v ? *v : p.value()) * 100)) + " %";
    });
    tree->setImplementorValueFromStringCallback([](AUParameter&, const std::string& text) {
        // std::stof reads the leading number and ignores what follows, so "75 %" gives 75 and then
        // 0.75.
        return std::stof(text) / 100.0f;
    });
    p2->setValue(0.5f);
    const AUValue quarter = 0.25f;
    // Converting a value given by pointer does not set it: the next line still finds the parameter
    // at 0.5.
    EXPECT_EQ(p2->stringFromValue(&quarter), "25 %");
    EXPECT_EQ(p2->stringFromValue(nullptr), "50 %");
    EXPECT_EQ(asked, (std::vector<std::pair<AUParameterAddress, bool>>{{2, true}, {2, false}}));
    EXPECT_EQ(p2->valueFromString("75 %"), 0.75f);
}

TEST_F(ParameterTreeTest, TextWithoutCallbacks) {
    // Not the starting value 0, so that falling back to the current value can be told from text
    // that was wrongly read as zero.
    p1->setValue(0.5f);
    const AUValue tenth = 0.1f;
    // The text is the short form and not the longer digits of the nearest float to 0.1.
    EXPECT_EQ(p1->stringFromValue(&tenth), "0.1");
    EXPECT_EQ(p1->stringFromValue(nullptr), "0.5");
    // Leading spaces and, below, a plus sign are accepted as part of a number.
    EXPECT_EQ(p1->valueFromString(" 0.25"), 0.25f);
    EXPECT_EQ(p1->valueFromString("+1"), 1.0f);
    EXPECT_EQ(p1->valueFromString("loud"), 0.5f); // not a number: the current value
    EXPECT_EQ(p1->valueFromString(""), 0.5f);
}

} // namespace
