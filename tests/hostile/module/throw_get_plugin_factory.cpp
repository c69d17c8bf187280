// GetPluginFactory throws, and not even a std::exception.
#include "hostileplugin.h"

namespace {
struct ThisModule : hostile::Parts<> {
    Orvanne::FUnknown* getPluginFactory() override { throw 42; }
};
} // namespace

hostile::Module& hostile::thisModule() {
    static ThisModule module;
    return module;
}
