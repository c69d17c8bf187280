/*
 * Writes a plain-text description of an audio unit, section by section, from what the unit answers
 * to its property calls. printUnitReport runs the sections in a fixed order; they ask the unit for
 * their data, fill a TextTable and print it indented under a title. The sections share no state
 * but the unit and the stream, so one can be changed without the others. Arrays, trees and presets
 * may come back null, which the sections turn into an empty list or a placeholder.
 */
#include "unitreport.h"

#include "texttable.h"

#include "platform/nsarray.h"
#include "wrapper/auv3wrapper.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace Orvanne::Mox {
namespace {

using Align = TextTable::Align;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The rate the audio unit renders at: its first output bus's, else its first input bus's.
double sampleRate(platform::AUAudioUnit& unit) {
    // Only the first bus of each array is asked; an empty array or a bus without a format passes
    // the question on to the next array.
    for (const auto& buses : {unit.outputBusses(), unit.inputBusses()}) {
        const auto bus = buses && buses->count() > 0 ? buses->objectAtIndexedSubscript(0) : nullptr;
        if (const auto busFormat = bus ? bus->format() : nullptr) return busFormat->sampleRate();
    }
    // Without a bus format the rate is 0, and the latency in samples then comes out as 0 too.
    return 0;
}

// What the unit's render block reads: MIDI bytes always, event lists of its protocol at best.
std::string midiProtocolText(platform::MIDIProtocolID protocol) {
    switch (protocol) {
    case platform::kMIDIProtocol_1_0: return "MIDI 1.0 (MIDI bytes and event lists)";
    case platform::kMIDIProtocol_2_0: return "MIDI 2.0 (MIDI bytes and event lists of either protocol)";
    }
    return "unknown (" + std::to_string(static_cast<int>(protocol)) + ")";
}

void printProperties(std::ostream& out, platform::AUAudioUnit& unit) {
    const double latency = unit.latency();
    const double tail = unit.tailTime();
    const double rate = sampleRate(unit);
    TextTable table({Align::left, Align::left});
    table.addRow({"sample rate", format("%.0f Hz", rate)});
    // Seconds times the rate found above: 0.01 s at 48000 Hz is shown as 480 samples.
    table.addRow({"latency", format("%.6f s", latency) + format(" (%.0f samples)", std::round(latency * rate))});
    table.addRow({"tail time", format("%.6f s", tail) + format(" (%.0f samples)", std::round(tail * rate))});
    table.addRow({"MPE", unit.supportsMPE() ? "supported" : "not supported"});
    table.addRow({"MIDI protocol", midiProtocolText(unit.AudioUnitMIDIProtocol())});
    table.addRow({"in-place processing", unit.canProcessInPlace() ? "yes" : "no"});
    table.addRow({"rendering offline", unit.isRenderingOffline() ? "yes" : "no"});
    out << "Audio unit\n";
    table.print(out, "  ");
}

void addBuses(TextTable& table, const std::shared_ptr<platform::AUAudioUnitBusArray>& buses, const char* kind) {
    if (!buses) return;
    for (std::size_t i = 0; i < buses->count(); ++i) {
        const auto bus = buses->objectAtIndexedSubscript(i);
        const auto busFormat = bus->format();
        // A bus without a format is still listed, with 0 channels and a dash for the rate.
        const unsigned channels = busFormat ? busFormat->channelCount() : 0;
        table.addRow({kind, std::to_string(i), quoted(bus->name()),
                      std::to_string(channels) + (channels == 1 ? " channel" : " channels"),
                      busFormat ? format("%.0f Hz", busFormat->sampleRate()) : "-",
                      busFormat && !busFormat->isInterleaved() ? "32-bit float, non-interleaved" : "32-bit float, interleaved",
                      "max " + std::to_string(bus->maximumChannelCount()), bus->isEnabled() ? "enabled" : "disabled"});
    }
}

void printBuses(std::ostream& out, platform::AUAudioUnit& unit) {
    TextTable table({Align::left, Align::right, Align::left, Align::right, Align::right, Align::left, Align::left,
                     Align::left});
    addBuses(table, unit.inputBusses(), "input");
    addBuses(table, unit.outputBusses(), "output");
    out << "\nBuses\n";
    // This table has no title row, so an empty one means no bus in either direction; printing it
    // then writes nothing.
    if (table.empty()) out << "  (none)\n";
    table.print(out, "  ");
}

void printMIDIOutputs(std::ostream& out, platform::AUAudioUnit& unit) {
    const auto names = unit.MIDIOutputNames();
    const std::size_t count = names ? names->count() : 0;
    out << "\nMIDI outputs (" << count << ")\n";
    if (count == 0) {
        out << "  (none)\n";
        return;
    }
    TextTable table({Align::left, Align::left});
    table.addRow({"cable", "name"});
    // The position in the array is the cable number; an entry that is not a string keeps its row,
    // so the numbering has no gaps.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string* name = names->objectAtIndex(i).string();
        table.addRow({std::to_string(i), name ? quoted(*name) : "(not a name)"});
    }
    table.print(out, "  ");
}

void printChannelCapabilities(std::ostream& out, platform::AUAudioUnit& unit) {
    out << "\nChannel capabilities (\"SupportedNumChannels\", input -> output channels)\n";
    const auto capabilities = unit.channelCapabilities();
    // The array is flat, an input count followed by its output count: 1, 1, 2, 2 makes the pairs 1
    // -> 1 and 2 -> 2. The division drops an odd last number, so both reads in the loop stay in
    // range.
    const std::size_t pairs = capabilities ? capabilities->count() / 2 : 0;
    if (pairs == 0) {
        out << "  (none: every channel configuration is refused)\n";
        return;
    }
    TextTable table({Align::right, Align::left, Align::right});
    for (std::size_t k = 0; k < pairs; ++k)
        table.addRow({std::to_string(capabilities->objectAtIndex(2 * k).intValue()), "->",
                      std::to_string(capabilities->objectAtIndex(2 * k + 1).intValue())});
    table.print(out, "  ");
}

// Joins the flags with commas, as in "read-only, on/off". The writable bit works the other way
// round from the non-real-time one: it is reported when missing. A parameter that none of the
// tests matches gets an empty cell.
std::string flagText(const platform::AUParameter& parameter) {
    std::string text;
    const auto add = [&text](const char* flag) { text += text.empty() ? flag : std::string(", ") + flag; };
    if (!(parameter.flags() & platform::kAudioUnitParameterFlag_IsWritable)) add("read-only");
    if (parameter.flags() & platform::kAudioUnitParameterFlag_NonRealTime) add("non-automatable");
    if (parameter.unit() == platform::kAudioUnitParameterUnit_Boolean) add("on/off");
    return text;
}

// Walks the tree depth first, adding a row per parameter and calling itself for each group with
// that group's path. A group Filter inside Voice gets the path "Voice / Filter", and a group's
// path goes into groups before those of its subgroups. A node that is neither kind is passed over.
void addParameters(TextTable& table, const platform::AUParameterGroup& group, const std::string& path,
                   std::vector<std::string>& groups) {
    for (const auto& node : group.children()) {
        if (const auto parameter = std::dynamic_pointer_cast<platform::AUParameter>(node)) {
            // The null pointer asks for the text of the parameter's current value.
            table.addRow({std::to_string(parameter->address()), quoted(parameter->displayName()),
                          path.empty() ? "-" : path, format("%.4f", parameter->value()),
                          parameter->stringFromValue(nullptr), parameter->unitName(), flagText(*parameter)});
        } else if (const auto child = std::dynamic_pointer_cast<platform::AUParameterGroup>(node)) {
            const std::string childPath = path.empty() ? child->displayName() : path + " / " + child->displayName();
            groups.push_back(childPath);
            addParameters(table, *child, childPath, groups);
        }
    }
}

void printParameters(std::ostream& out, platform::AUAudioUnit& unit) {
    const auto tree = unit.parameterTree();
    // The count comes from the tree's flat list, the rows from the walk further down. With a count
    // of 0 the section ends early, so groups that hold no parameters are then not listed either.
    const std::size_t count = tree ? tree->allParameters().size() : 0;
    out << "\nParameters (" << count << ")\n";
    if (!tree || count == 0) {
        out << "  (none)\n";
        return;
    }
    TextTable table({Align::right, Align::left, Align::left, Align::right, Align::left, Align::left, Align::left});
    table.addRow({"address", "name", "group", "value", "text", "unit", "flags"});
    std::vector<std::string> groups;
    // The empty path marks the root: it is not listed as a group itself, and parameters directly
    // under it show a dash.
    addParameters(table, *tree, "", groups);
    table.print(out, "  ");
    out << "  groups: ";
    if (groups.empty()) out << "(none)";
    for (std::size_t i = 0; i < groups.size(); ++i) out << (i ? ", " : "") << quoted(groups[i]);
    out << '\n';
}

void printPresets(std::ostream& out, platform::AUAudioUnit& unit) {
    const auto presets = unit.factoryPresets();
    const std::size_t count = presets ? presets->size() : 0;
    out << "\nFactory presets (" << count << ")\n";
    TextTable table({Align::right, Align::left});
    for (std::size_t i = 0; i < count; ++i) {
        const auto& preset = (*presets)[i];
        if (!preset) continue;
        table.addRow({std::to_string(preset->number()), preset->name() ? quoted(*preset->name()) : "(no name)"});
    }
    // The count in the title includes null entries, which get no row; hence the test of the table
    // and not of the count.
    if (table.empty()) out << "  (none)\n";
    table.print(out, "  ");
    const auto current = unit.currentPreset();
    out << "  current: "
        << (current ? std::to_string(current->number()) + " " + (current->name() ? quoted(*current->name()) : "(no name)")
                    : "(none)")
        << '\n';
}

// How bypass is done: only an audio unit of this program's own shows it; an extension's wrapper
// lives in its own module.
std::string bypassWay(platform::AUAudioUnit& unit) {
    const auto* wrapper = dynamic_cast<const AUv3Wrapper*>(&unit);
    if (!wrapper) return "inside the audio unit (an extension's: its way is not shown)";
    if (!wrapper->bypassesThroughParameter()) return "the wrapper's own: the input delayed by the latency";
    // Going through uint32 keeps a negative value from being sign-extended into the 64-bit
    // address: -2 becomes 4294967294.
    const auto address = static_cast<platform::AUParameterAddress>(static_cast<uint32>(wrapper->bypassParameterAddress()));
    const auto tree = unit.parameterTree();
    const auto parameter = tree ? tree->parameterWithAddress(address) : nullptr;
    // The name is left off when the tree has no parameter at that address.
    return "the plug-in's parameter " + std::to_string(address) + (parameter ? " " + quoted(parameter->displayName()) : "");
}

void printBypassAndUserPresets(std::ostream& out, platform::AUAudioUnit& unit) {
    TextTable table({Align::left, Align::left});
    table.addRow({"shouldBypassEffect", unit.shouldBypassEffect() ? "on" : "off"});
    table.addRow({"bypass", bypassWay(unit)});
    out << "\nBypass\n";
    table.print(out, "  ");

    // Asked first, so that a unit without support gets one line instead of a list with a count of
    // 0.
    if (!unit.supportsUserPresets()) {
        out << "\nUser presets: not supported\n";
        return;
    }
    const auto presets = unit.userPresets();
    const std::size_t count = presets ? presets->size() : 0;
    out << "\nUser presets (" << count << ")\n";
    TextTable list({Align::right, Align::left});
    for (std::size_t i = 0; i < count; ++i) {
        const auto& preset = (*presets)[i];
        if (preset) list.addRow({std::to_string(preset->number()), preset->name() ? quoted(*preset->name()) : "(no name)"});
    }
    if (list.empty()) out << "  (none)\n";
    list.print(out, "  ");
}

} // namespace

// The module line is left out when the file name is empty, as it is for a component played by
// runPlaySession.
void printHeading(std::ostream& out, const std::string& heading, const std::string& moduleFile) {
    out << "mox3-host: " << heading << '\n';
    if (!moduleFile.empty()) out << "  module " << moduleFile << '\n';
    out << '\n';
}

// main.cpp calls this even when prepare has failed and reports the failure afterwards, so the
// sections have to cope with a unit that was not prepared.
void printUnitReport(std::ostream& out, platform::AUAudioUnit& unit) {
    printProperties(out, unit);
    printBuses(out, unit);
    printMIDIOutputs(out, unit);
    printChannelCapabilities(out, unit);
    printParameters(out, unit);
    printPresets(out, unit);
    printBypassAndUserPresets(out, unit);
}

} // namespace Orvanne::Mox
