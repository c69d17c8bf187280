// Once it has a component handler, the controller asks for every kind of restart in a loop from a
// thread of its own, and joins that thread when the handler is taken away or it is shut down.
#include "hostileplugin.h"

#include <atomic>
#include <thread>

namespace {

struct Restarting : hostile::Controller {
    hostile::ResultCode attachComponentHandler(Orvanne::Mox::IComponentHandler* newHandler) override {
        stopAsking();
        Controller::attachComponentHandler(newHandler);
        if (!newHandler) return Orvanne::resultOk;
        asking = true;
        asker = std::thread([this, newHandler] {
            while (asking.load(std::memory_order_relaxed)) newHandler->restartComponent(hostile::everyRestart);
        });
        return Orvanne::resultOk;
    }
    hostile::ResultCode shutDown() override {
        stopAsking();
        return Controller::shutDown();
    }
    ~Restarting() override { stopAsking(); }

    void stopAsking() {
        asking = false;
        if (asker.joinable()) asker.join();
    }
    std::atomic<bool> asking{false};
    std::thread asker;
};

} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Restarting>(); }
