// The entry of the extension mox3plugin's module: its class table. (Its other export,
// GetPluginFactory, comes with the wrapper.)
#include "extension/auv3extensionviewcontroller.h"

#include "platform/nsextensionclasstable.h"

#include <iterator>

extern "C" __attribute__((visibility("default"))) const platform::NSExtensionClassTable* NSExtensionGetClassTable() {
    static const platform::NSExtensionClass classes[] = {
        // The name the extension's Info.plist gives as NSExtensionPrincipalClass.
        {"AUv3WrapperViewController", &platform::NSExtensionCreateObject<Orvanne::Mox::AUv3ExtensionViewController>},
    };
    static const platform::NSExtensionClassTable table{platform::NSExtensionClassTableVersion,
                                                       static_cast<std::uint32_t>(std::size(classes)), classes};
    return &table;
}
