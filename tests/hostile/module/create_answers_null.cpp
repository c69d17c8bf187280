// createObject answers resultOk and hands out null.
#include "hostileplugin.h"

namespace {
struct Empty : hostile::Factory {
    hostile::ResultCode createObject(const Orvanne::TUID, const Orvanne::TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return Orvanne::resultOk;
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, hostile::Controller, Empty>(); }
