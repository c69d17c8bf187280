// The factory's describeClassExtended throws for every class.
#include "hostileplugin.h"

namespace {
struct ThrowingFactory : hostile::Factory {
    hostile::ResultCode describeClassExtended(hostile::int32, Orvanne::ClassInfoRecord&) override {
        hostile::raise("describeClassExtended");
    }
};
} // namespace

hostile::Module& hostile::thisModule() {
    return hostile::parts<hostile::Component, hostile::Controller, ThrowingFactory>();
}
