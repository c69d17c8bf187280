// Every count the component and the controller give is negative: buses, parameters, units,
// program lists and the programs of its list.
#include "hostileplugin.h"

namespace {
struct Negative : hostile::Component {
    hostile::int32 countBuses(hostile::int32, hostile::int32) override { return -1; }
};
struct NegativeController : hostile::Controller {
    hostile::int32 countParameters() override { return -3; }
    hostile::int32 countUnits() override { return -1; }
    hostile::int32 countProgramLists() override { return -1; }
    hostile::ResultCode describeProgramList(hostile::int32 listIndex, hostile::ProgramListRecord& info) override {
        const hostile::ResultCode result = Controller::describeProgramList(listIndex, info);
        info.programCount = -5;
        return result;
    }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Negative, NegativeController>(); }
