// The factory's createObject throws.
#include "hostileplugin.h"

namespace {
// Raises before the out pointer is written, so the caller's object pointer keeps whatever it held
// before the call.
struct ThrowingFactory : hostile::Factory {
    hostile::ResultCode createObject(const Orvanne::TUID, const Orvanne::TUID, void**) override {
        hostile::raise("createObject");
    }
};
} // namespace

hostile::Module& hostile::thisModule() {
    return hostile::parts<hostile::Component, hostile::Controller, ThrowingFactory>();
}
