// Every text fills its whole fixed field without a terminating zero: class, factory, bus,
// parameter, unit, program list and program names, and value texts. (The class category stays
// readable, or no host could find the processing component.)
#include "hostileplugin.h"

#include <cstring>

namespace {

// Hands a host texts with no terminating zero by overwriting text fields from first to last
// element. Where a base description is called, it runs first and its result is passed on, so the
// other fields and any error code stay those of the base. The value text, the program name and the
// factory record skip the base and answer resultOk themselves. The fill overloads take arrays by
// reference, so the length comes from the field's own type.
template <std::size_t N>
void fill(char16_t (&field)[N], char16_t unit) {
    for (char16_t& c : field) c = unit;
}
template <std::size_t N>
void fill(char (&field)[N], char unit) {
    // memset works in bytes, which suits char; the char16_t overload needs a loop to store whole
    // 16-bit units.
    std::memset(field, unit, N);
}

struct Wordy : hostile::Component {
    hostile::ResultCode describeBus(hostile::int32 mediaType, hostile::int32 direction, hostile::int32 index,
                                    hostile::BusRecord& bus) override {
        const hostile::ResultCode result = Component::describeBus(mediaType, direction, index, bus);
        // Comes after the base call, which could otherwise put a terminated name back.
        fill(bus.name, u'B');
        return result;
    }
};

struct WordyController : hostile::Controller {
    hostile::ResultCode describeParameter(hostile::int32 index, hostile::ParameterInfo& info) override {
        const hostile::ResultCode result = Controller::describeParameter(index, info);
        fill(info.title, u'T');
        fill(info.shortTitle, u'S');
        fill(info.unitLabel, u'U');
        return result;
    }
    hostile::ResultCode valueToString(hostile::ParameterId, hostile::ParamValue, Orvanne::String128 text) override {
        // An array parameter is really a pointer, so fill cannot deduce a length here and the 128
        // is written out.
        for (int i = 0; i < 128; ++i) text[i] = u'V';
        return Orvanne::resultOk;
    }
    hostile::ResultCode describeUnit(hostile::int32 index, hostile::UnitInfo& info) override {
        const hostile::ResultCode result = Controller::describeUnit(index, info);
        fill(info.name, u'N');
        return result;
    }
    hostile::ResultCode describeProgramList(hostile::int32 listIndex, hostile::ProgramListRecord& info) override {
        const hostile::ResultCode result = Controller::describeProgramList(listIndex, info);
        fill(info.name, u'L');
        return result;
    }
    hostile::ResultCode programName(hostile::int32, hostile::int32, Orvanne::String128 name) override {
        for (int i = 0; i < 128; ++i) name[i] = u'P';
        return Orvanne::resultOk;
    }
};

struct WordyFactory : hostile::Factory {
    hostile::ResultCode describeFactory(Orvanne::FactoryInfoRecord& info) override {
        fill(info.vendor, 'v');
        fill(info.url, 'u');
        fill(info.email, 'e');
        return Orvanne::resultOk;
    }
    hostile::ResultCode describeClassExtended(hostile::int32 index, Orvanne::ClassInfoRecord& info) override {
        const hostile::ResultCode result = Factory::describeClassExtended(index, info);
        fill(info.name, 'n');
        fill(info.subCategories, 's');
        fill(info.vendor, 'v');
        fill(info.version, '9');
        fill(info.sdkVersion, 'k');
        return result;
    }
};

} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Wordy, WordyController, WordyFactory>(); }
