// The module of a test extension: a class table of small principal classes, one good and the others
// each a way an extension's code can let a host down. The Info.plist (written by the build or by a
// test) chooses the principal class by name. Compile definitions make broken modules:
//   FIXTURE_NO_CLASS_TABLE   no NSExtensionGetClassTable export
//   FIXTURE_TABLE_VERSION    the layout version the table claims (default: the current one)
#include "platform/auviewcontroller.h"
#include "platform/nsextensionclasstable.h"

#include <iterator>
#include <stdexcept>

#ifndef FIXTURE_TABLE_VERSION
#define FIXTURE_TABLE_VERSION platform::NSExtensionClassTableVersion
#endif

namespace {

using platform::AudioComponentDescription;
using platform::AUAudioUnit;
using platform::NSError;

// The good class: a view controller that makes its audio unit once and keeps it, as an audio-unit
// extension's principal object does.
class TestViewController : public platform::AUViewController, public platform::AUAudioUnitFactory {
public:
    std::shared_ptr<AUAudioUnit> audioUnit() const override {
        auto lock = synchronized();
        return unit;
    }

    std::shared_ptr<AUAudioUnit> createAudioUnitWithComponentDescription(const AudioComponentDescription& description,
                                                                         NSError* outError) override {
        auto lock = synchronized();
        if (!unit) unit = AUAudioUnit::create<AUAudioUnit>(description, 0, outError);
        return unit;
    }

private:
    std::shared_ptr<AUAudioUnit> unit;
};

// A factory that gives no audio unit and says nothing.
class TestFactoryGivingNothing : public platform::AUViewController, public platform::AUAudioUnitFactory {
public:
    std::shared_ptr<AUAudioUnit> createAudioUnitWithComponentDescription(const AudioComponentDescription&,
                                                                         NSError*) override {
        return nullptr;
    }
};

// A factory that gives no audio unit and says why.
class TestFactoryWithError : public platform::AUViewController, public platform::AUAudioUnitFactory {
public:
    std::shared_ptr<AUAudioUnit> createAudioUnitWithComponentDescription(const AudioComponentDescription&,
                                                                         NSError* outError) override {
        if (outError) *outError = NSError::errorWithDescription("FixtureErrorDomain", 42, "the fixture refuses");
        return nullptr;
    }
};

// A view controller that is no factory.
class TestPlainController : public platform::AUViewController {};

// A class whose construction throws.
class TestThrowingClass : public platform::NSObject {
public:
    TestThrowingClass() { throw std::runtime_error("fixture constructor fails"); }
};

} // namespace

#ifndef FIXTURE_NO_CLASS_TABLE
namespace {
std::shared_ptr<platform::NSObject> makeNothing() { return nullptr; }
} // namespace

extern "C" __attribute__((visibility("default"))) const platform::NSExtensionClassTable* NSExtensionGetClassTable() {
    static const platform::NSExtensionClass classes[] = {
        {"TestViewController", &platform::NSExtensionCreateObject<TestViewController>},
        {"TestFactoryGivingNothing", &platform::NSExtensionCreateObject<TestFactoryGivingNothing>},
        {"TestFactoryWithError", &platform::NSExtensionCreateObject<TestFactoryWithError>},
        {"TestPlainController", &platform::NSExtensionCreateObject<TestPlainController>},
        {"TestThrowingClass", &platform::NSExtensionCreateObject<TestThrowingClass>},
        {"TestNothingClass", &makeNothing},
        {nullptr, nullptr}, // entries without a name are passed over
    };
    static const platform::NSExtensionClassTable table{FIXTURE_TABLE_VERSION, std::size(classes), classes};
    return &table;
}
#endif
