// The factory reports a billion classes, none of them a processing component.
#include "hostileplugin.h"

#include <cstring>

namespace {
// Any index from 0 up, such as 999999999, gets the same well-formed record with the controller's
// class id and category, so a search through the list never meets a processing component.
struct Crowded : hostile::Factory {
    hostile::int32 classCount() override { return 1'000'000'000; }
    hostile::ResultCode describeClassExtended(hostile::int32 index, Orvanne::ClassInfoRecord& info) override {
        if (index < 0) return Orvanne::resultInvalidArgument;
        // Zeroed first, so that fields not filled below hold no leftover bytes.
        std::memset(&info, 0, sizeof info);
        std::memcpy(info.classId, hostile::controllerClassId.data, sizeof(Orvanne::TUID));
        std::strcpy(info.category, Orvanne::componentControllerClassCategory);
        return Orvanne::resultOk;
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, hostile::Controller, Crowded>(); }
