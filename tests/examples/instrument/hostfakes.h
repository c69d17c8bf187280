// Host-side stand-ins for the controller's tests: the instrument's two halves made as a host makes
// them, a component handler that records restart requests, and a host context that offers the
// wrapper's MPE interface and records its calls.
#pragma once

#include "examples/instrument/controller.h"
#include "examples/instrument/processor.h"
#include "hosting/hostapplication.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/wrappersupport.h"
#include "testsupport/recordingcomponenthandler.h"

#include <string>
#include <vector>

namespace instrumenttest {

using namespace Orvanne;
using namespace Orvanne::Mox;
namespace Instrument = Orvanne::Examples::Instrument;

using RecordingHandler = testsupport::RecordingComponentHandler;

inline IPtr<Instrument::Controller> makeController() {
    return IPtr<Instrument::Controller>(
        static_cast<Instrument::Controller*>(static_cast<IEditController*>(Instrument::Controller::create())));
}

inline IPtr<Instrument::Processor> makeProcessor() {
    return IPtr<Instrument::Processor>(
        static_cast<Instrument::Processor*>(static_cast<IComponent*>(Instrument::Processor::create())));
}

// Answers IMox3WrapperMPESupport besides the plain host context; refuses while not ready, as the
// wrapper does before it has made its MPE input.
class MPEHostContext final : public HostApplication, public IMox3WrapperMPESupport {
public:
    ResultCode queryInterface(const TUID iid, void** obj) override {
        if (iidEqual(iid, IMox3WrapperMPESupport::iid.data))
            return answerInterface(static_cast<IMox3WrapperMPESupport*>(this), obj);
        return HostApplication::queryInterface(iid, obj);
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ResultCode enableMPEInputProcessing(TBool state) override {
        calls.push_back(std::string("enable ") + (state ? "on" : "off"));
        return ready ? resultOk : resultFalse;
    }
    ResultCode setMPEInputDeviceSettings(int32 master, int32 begin, int32 end) override {
        calls.push_back("zone " + std::to_string(master) + " " + std::to_string(begin) + "-" + std::to_string(end));
        return ready ? resultOk : resultFalse;
    }

    bool ready = true;
    std::vector<std::string> calls;
};

} // namespace instrumenttest
