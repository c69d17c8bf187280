/*
 * Prints a table of the audio components in the shared registry, each with its origin, and then
 * the folders that were searched. The extensions are registered before the registry is queried, so
 * that their components can appear in the result. One folder list serves both the registration and
 * the closing table.
 */
#include "componentlist.h"

#include "texttable.h"

namespace Orvanne::Mox {

std::string componentVersionText(std::uint32_t version) {
    // The shift keeps the upper 16 bits and each mask one byte: 131843, which is 0x020303, gives
    // 2.3.3.
    return std::to_string(version) + " (" + std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) +
           "." + std::to_string(version & 0xFF) + ")";
}

void printComponentList(std::ostream& out) {
    using Align = TextTable::Align;
    const auto folders = platform::AUExtensionStandardSearchFolders();
    auto& extensions = platform::AudioUnitExtensions::shared();
    extensions.registerExtensions(folders);

    // A query of zeros matches every component.
    const auto components = platform::AudioComponentRegistry::shared().componentsMatching({});
    out << "Audio components (" << components.size() << ")\n";
    TextTable table({Align::left, Align::left, Align::left, Align::right, Align::left, Align::left, Align::left});
    table.addRow({"type", "subtype", "manufacturer", "version", "name", "loads", "from"});
    for (const auto& component : components) {
        // The origin can be empty. Such a component is listed as loaded in process and as coming
        // from this program, so origin has to be tested before it is dereferenced in both columns.
        const auto origin = extensions.componentOrigin(component.description);
        table.addRow({platform::UTCreateStringForOSType(component.description.componentType),
                      platform::UTCreateStringForOSType(component.description.componentSubType),
                      platform::UTCreateStringForOSType(component.description.componentManufacturer),
                      componentVersionText(component.version), "\"" + component.name + "\"",
                      // How a host that asks for nothing in particular gets it.
                      origin && origin->outOfProcess ? "out of process" : "in process",
                      origin ? origin->bundlePath + " (" + platform::AUExtensionFolderKindName(origin->folderKind) + ")"
                             : std::string("this program")});
    }
    if (components.empty()) {
        out << "  (none)\n";
    } else {
        table.print(out, "  ");
    }
    out << "\nFolders searched\n";
    TextTable searched({Align::left, Align::left});
    for (const auto& folder : folders) searched.addRow({folder.path, "(" + platform::AUExtensionFolderKindName(folder.kind) + ")"});
    searched.print(out, "  ");
}

} // namespace Orvanne::Mox
