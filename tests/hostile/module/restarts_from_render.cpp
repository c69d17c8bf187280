// The processing component asks for every kind of restart from processBlock, on the render thread,
// through the handler the controller was given (a single plug-in may reach both halves).
#include "hostileplugin.h"

#include <atomic>

namespace {

std::atomic<Orvanne::Mox::IComponentHandler*> sharedHandler{nullptr};

struct HandingOver : hostile::Controller {
    hostile::ResultCode attachComponentHandler(Orvanne::Mox::IComponentHandler* newHandler) override {
        sharedHandler = newHandler;
        return Controller::attachComponentHandler(newHandler);
    }
};

struct Restarting : hostile::Component {
    hostile::ResultCode processBlock(Orvanne::Mox::ProcessData& data) override {
        if (Orvanne::Mox::IComponentHandler* handler = sharedHandler.load()) {
            handler->restartComponent(hostile::everyRestart);
            handler->restartComponent(hostile::everyRestart);
        }
        return Component::processBlock(data);
    }
};

} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Restarting, HandingOver>(); }
