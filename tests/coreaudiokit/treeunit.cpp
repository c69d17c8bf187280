/*
 * Makes the audio units and parameter trees that the view's tests run on, with no plug-in behind
 * them. TreeUnit::make puts a tree, or none, into a bare audio unit, and replaceTree exchanges it
 * later so that a view can be seen to follow. smallTree builds its five parameters through
 * parameter(), nests some in groups and gives the tree a text callback; the names, positions and
 * values that the tests expect are worked out from its order and ranges.
 */
#include "treeunit.h"

#include <cmath>
#include <cstdio>

namespace genericviewtest {

using namespace platform;

std::shared_ptr<TreeUnit> TreeUnit::make(std::shared_ptr<AUParameterTree> tree) {
    auto unit = AUAudioUnit::create<TreeUnit>(AudioComponentDescription{}, 0, nullptr);
    unit->tree = std::move(tree);
    return unit;
}

void TreeUnit::replaceTree(std::shared_ptr<AUParameterTree> newTree) {
    // The tree changes between the two notices, so whoever hears the second one already finds the
    // new tree.
    willChangeValueForKey("parameterTree");
    tree = std::move(newTree);
    didChangeValueForKey("parameterTree");
}

std::shared_ptr<AUParameter> parameter(std::string name, AUParameterAddress address, AUValue min, AUValue max,
                                       AudioUnitParameterUnit unit, std::string unitName,
                                       AudioUnitParameterOptions flags, std::vector<std::string> valueStrings) {
    return AUParameterTree::createParameterWithIdentifier("id" + std::to_string(address), std::move(name), address,
                                                          min, max, unit, std::move(unitName), flags,
                                                          std::move(valueStrings), {});
}

std::shared_ptr<AUParameterTree> smallTree() {
    auto envelope = AUParameterTree::createGroupWithIdentifier("envelope", "Envelope",
                                                               {parameter("Attack", attackAddress, 0, 1,
                                                                          kAudioUnitParameterUnit_CustomUnit, "s")});
    auto sound = AUParameterTree::createGroupWithIdentifier(
        "sound", "Sound",
        {parameter("Cutoff", cutoffAddress, 20, 20000, kAudioUnitParameterUnit_CustomUnit, "Hz"),
         parameter("Bypass", bypassAddress, 0, 1, kAudioUnitParameterUnit_Boolean),
         parameter("Shape", shapeAddress, 0, 2, kAudioUnitParameterUnit_Indexed, "", readWrite,
                   {"Sine", "Square", "Saw"}),
         envelope});
    auto tree = AUParameterTree::createTreeWithChildren(
        {sound, parameter("Level", levelAddress, -60, 0, kAudioUnitParameterUnit_CustomUnit, "dB",
                          kAudioUnitParameterFlag_IsReadable)});
    tree->setImplementorStringFromValueCallback([](AUParameter& parameter, const AUValue* value) {
        char text[48];
        // A null value asks for the parameter's current one. The longest finite float needs 45
        // bytes here, with 39 digits, sign, brackets, ".0" and the ending zero, so 48 are enough.
        std::snprintf(text, sizeof text, "<%.1f>", static_cast<double>(value ? *value : parameter.value()));
        return std::string(text);
    });
    return tree;
}

} // namespace genericviewtest
