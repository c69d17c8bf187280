// The factory's classCount throws a type of the plug-in's own.
#include "hostileplugin.h"

namespace {
struct Refusal {
    int code = 7;
};
struct ThrowingFactory : hostile::Factory {
    hostile::int32 classCount() override { throw Refusal{}; }
};
} // namespace

hostile::Module& hostile::thisModule() {
    return hostile::parts<hostile::Component, hostile::Controller, ThrowingFactory>();
}
