// bundleEntry throws.
#include "hostileplugin.h"

namespace {
// Overrides the module object itself, so thisModule hands out its own static instance.
struct ThisModule : hostile::Parts<> {
    bool bundleEntry(void*) override { hostile::raise("bundleEntry"); }
};
} // namespace

hostile::Module& hostile::thisModule() {
    static ThisModule module;
    return module;
}
