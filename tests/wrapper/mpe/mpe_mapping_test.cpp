// The plug-in's MPE side: supportsMPE and the mapping of the three MPE slots to the plug-in's
// note-expression types and value ranges.
#include "bridge.h"

#include <climits>
#include <functional>
#include <string>

using namespace mpetest;
using testsupport::instrumentConfig;
using testsupport::makeNoteExpression;
using testsupport::stereoEffectConfig;
using testsupport::stereoEffectControllerClass;

namespace {

// A slot's type when no gesture feeds it. The expected tables pair it with the range 0..0.
constexpr uint32 unmapped = noteExpressionInvalid;

// One slot as the render thread sees it: type and range.
struct Slot {
    uint32 type;
    double minimum;
    double maximum;
    bool operator==(const Slot&) const = default;
};

// Lets a failed comparison print a slot as, for example, "{41: 3..4}" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Slot& slot) {
    return out << "{" << slot.type << ": " << slot.minimum << ".." << slot.maximum << "}";
}

using Slots = std::array<Slot, 3>; // Pressure, X, Y

// Joins the context's two parallel tables by slot index: the type from one, the range from the
// other. The default value is left out, so a test that cares about it has to read the context
// itself.
Slots slotsOf(const MPEHandler::Context& context) {
    Slots slots{};
    for (uint32 s = 0; s < 3; ++s)
        slots[s] = {context.mpeMap[s], context.noteExpValueDescMap[s].minimum, context.noteExpValueDescMap[s].maximum};
    return slots;
}

// What a context held before: kept by every refusal.
const Slots earlier = {Slot{40, 1, 2}, Slot{41, 3, 4}, Slot{42, 5, 6}};

// The second and third numbers of each description are the minimum and maximum, so {0, 1, 2, 0}
// reads back as Slot{40, 1, 2}. Keep these numbers in step with the slots above. All of them
// differ from the mock instrument's, so a slot that was only partly overwritten shows up.
void setEarlier(MPEHandler::Context& context) {
    context.setMPEMapping({40, 41, 42}, {{{0, 1, 2, 0}, {0, 3, 4, 0}, {0, 5, 6, 0}}});
}

// The mock instrument: pressure -> volume 0..1, X -> tuning -120..120, Y -> brightness 0..1.
const Slots instrument = {Slot{noteExpressionVolume, 0, 1}, Slot{noteExpressionTuning, -120, 120},
                          Slot{noteExpressionBrightness, 0, 1}};

} // namespace

TEST(MPEMapping, SupportsMPEExactlyWithANoteExpressionController) {
    EXPECT_EQ(supportsMPE(nullptr), false);

    Controller withExpressions(instrumentConfig());
    testsupport::MockController* mock = withExpressions.plugin->controller();
    // Taken while the fixture already holds its own references, so only the difference across the
    // call counts.
    const int32 references = mock->referenceCount();
    EXPECT_EQ(supportsMPE(withExpressions.controller.get()), true);
    EXPECT_EQ(mock->referenceCount(), references) << "the reference obtained is released at once";

    // The assertion matters because a null controller also answers false: without it, a failed
    // creation would pass the check that follows.
    Controller effect(stereoEffectConfig(), stereoEffectControllerClass);
    ASSERT_NE(effect.controller.get(), nullptr);
    EXPECT_EQ(supportsMPE(effect.controller.get()), false);

    // The query reports success but hands back null, so the result code alone must not decide the
    // answer.
    PluginConfig claimsNull = instrumentConfig();
    claimsNull.okButNullInterfaces = {INoteExpressionController::iid};
    Controller misbehaving(claimsNull);
    EXPECT_EQ(supportsMPE(misbehaving.controller.get()), false) << "resultOk with null is no interface";
}

TEST(MPEMapping, IsBuiltFromTheGesturesAndTheTypesValueRanges) {
    Controller plugin(instrumentConfig());
    testsupport::MockController* mock = plugin.plugin->controller();
    const int32 references = mock->referenceCount();
    // Creating the controller may log calls too; clearing leaves only those of the rebuild for the
    // exact comparison below.
    plugin.plugin->log().clear();
    MPEHandler::Context context;
    EXPECT_EQ(rebuildMPEMapping(plugin.controller.get(), context), true);
    EXPECT_EQ(slotsOf(context), instrument);
    // Checked separately because Slot carries no default value.
    EXPECT_EQ(context.noteExpValueDescMap[xSlot].defaultValue, 0.0);
    EXPECT_EQ(mock->referenceCount(), references);
    // The order is part of the expectation: gestures first, then the type count once, then one
    // info call for each of the three types.
    EXPECT_EQ(plugin.plugin->log().names(),
              (std::vector<std::string>{"controller.getPhysicalUIMappings", "controller.getNoteExpressionTypeCount",
                                        "controller.getNoteExpressionTypeInfo", "controller.getNoteExpressionTypeInfo",
                                        "controller.getNoteExpressionTypeInfo"}));
}

TEST(MPEMapping, PlugInAnswersDecideEachSlot) {
    struct Case {
        const char* what;
        std::function<void(ControllerConfig&)> change;
        // False goes with untouched earlier slots. True means the slots were rewritten, even if
        // all of them end up unmapped, as with the negative type count.
        bool rebuilt;
        Slots slots;
    };
    // Replaces the whole list of described types. The inner lambda captures a copy because it runs
    // after this call's parameter is gone.
    const auto types = [](std::vector<NoteExpressionInfoRecord> infos) {
        return [infos](ControllerConfig& c) { c.noteExpressions = infos; };
    };
    // The config lists its gestures as X, Y, pressure, while Slots runs pressure, X, Y. So
    // changing mapping 0 affects slot 1, and changing mapping 2 affects slot 0.
    const Case cases[] = {
        {"no note-expression controller", [](ControllerConfig& c) { c.answersNoteExpression = false; }, false, earlier},
        {"no physical-UI mapping", [](ControllerConfig& c) { c.answersPhysicalUIMapping = false; }, false, earlier},
        {"the physical-UI mapping fails",
         [](ControllerConfig& c) { c.physicalUIMappingResult = resultFalse; }, false, earlier},
        {"Y movement left unanswered",
         [](ControllerConfig& c) { c.physicalUIMappings.erase(c.physicalUIMappings.begin() + 1); },
         true, {instrument[0], instrument[1], Slot{unmapped, 0, 0}}},
        {"a mapped type the controller does not describe stays unmapped",
         [](ControllerConfig& c) { c.physicalUIMappings[2].noteExpressionType = 9; }, true,
         {Slot{unmapped, 0, 0}, instrument[1], instrument[2]}},
        {"a failing type info", [](ControllerConfig& c) { c.failingNoteExpressionIndices = {1}; }, true,
         {instrument[0], Slot{unmapped, 0, 0}, instrument[2]}},
        {"a later info of the same type wins",
         types({makeNoteExpression(noteExpressionVolume, "V", 0, 1), makeNoteExpression(noteExpressionTuning, "T", -1, 1),
                makeNoteExpression(noteExpressionBrightness, "B", 0, 1),
                makeNoteExpression(noteExpressionTuning, "T2", -48, 48)}),
         true, {instrument[0], Slot{noteExpressionTuning, -48, 48}, instrument[2]}},
        {"two gestures on one type: the first slot in pressure, X, Y order takes it",
         [](ControllerConfig& c) { c.physicalUIMappings[0].noteExpressionType = noteExpressionVolume; }, true,
         {instrument[0], Slot{unmapped, 0, 0}, instrument[2]}},
        {"no types at all", [](ControllerConfig& c) { c.noteExpressionCount = -3; }, true,
         {Slot{unmapped, 0, 0}, Slot{unmapped, 0, 0}, Slot{unmapped, 0, 0}}},
        {"a described type that is all ones matches no unmapped slot",
         [](ControllerConfig& c) {
             // Dropping the last gesture leaves pressure unmapped, and the type added next has
             // that same marker value as its id. A plain comparison of ids would give the slot the
             // range 7..8 instead of 0..0.
             c.physicalUIMappings.pop_back();
             c.noteExpressions.push_back(makeNoteExpression(unmapped, "Invalid", 7, 8));
         },
         true, {Slot{unmapped, 0, 0}, instrument[1], instrument[2]}},
    };
    for (const Case& c : cases) {
        PluginConfig config = instrumentConfig();
        c.change(config.controller);
        Controller plugin(config);
        MPEHandler::Context context;
        // Needed for the successful cases as well: a slot that becomes unmapped must lose its old
        // type and range, not keep 40 and 1..2.
        setEarlier(context);
        EXPECT_EQ(rebuildMPEMapping(plugin.controller.get(), context), c.rebuilt) << c.what;
        EXPECT_EQ(slotsOf(context), c.slots) << c.what;
    }

    // Without a controller the rebuild is refused like the other failures, and the earlier mapping
    // survives.
    MPEHandler::Context context;
    setEarlier(context);
    EXPECT_EQ(rebuildMPEMapping(nullptr, context), false);
    EXPECT_EQ(slotsOf(context), earlier);
}

TEST(MPEMapping, AnAbsurdTypeCountIsAskedOnlyUpToTheLimit) {
    PluginConfig config = instrumentConfig();
    // The three real types sit at the lowest indices, so a capped scan still finds them and the
    // mapping comes out as usual.
    config.controller.noteExpressionCount = INT_MAX;
    Controller plugin(config);
    MPEHandler::Context context;
    EXPECT_EQ(rebuildMPEMapping(plugin.controller.get(), context), true);
    EXPECT_EQ(slotsOf(context), instrument);
    // An exact count: the scan goes right up to the limit and no further, although the plug-in
    // claims INT_MAX types.
    EXPECT_EQ(plugin.plugin->log().count("controller.getNoteExpressionTypeInfo"),
              static_cast<size_t>(maxNoteExpressionTypes));
}
