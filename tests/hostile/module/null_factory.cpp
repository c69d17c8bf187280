// GetPluginFactory answers null.
#include "hostileplugin.h"

namespace {
struct ThisModule : hostile::Parts<> {
    Orvanne::FUnknown* getPluginFactory() override { return nullptr; }
};
} // namespace

hostile::Module& hostile::thisModule() {
    // parts() can only make a plain Parts, so this subclass keeps its own static instance.
    static ThisModule module;
    return module;
}
