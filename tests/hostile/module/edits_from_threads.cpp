// Once it has a component handler, the controller edits parameters that do not exist from eight
// threads of its own (begin, perform, end), until the handler is taken away.
#include "hostileplugin.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int editingThreads = 8;
constexpr int editsPerThread = 5000;

struct Editing : hostile::Controller {
    hostile::ResultCode attachComponentHandler(Orvanne::Mox::IComponentHandler* newHandler) override {
        joinEditors();
        Controller::attachComponentHandler(newHandler);
        if (!newHandler) return Orvanne::resultOk;
        for (int t = 0; t < editingThreads; ++t) {
            editors.emplace_back([newHandler, t] {
                for (int i = 0; i < editsPerThread; ++i) {
                    // Never one of the three real identifiers (1, 2, 3).
                    const auto id =
                        static_cast<hostile::ParameterId>(i % 3 == 0 ? 0xFFFFFFFFu - t : 1000 + t * editsPerThread + i);
                    newHandler->beginEdit(id);
                    newHandler->performEdit(id, (i % 101) / 100.0);
                    newHandler->endEdit(id);
                }
            });
        }
        return Orvanne::resultOk;
    }
    hostile::ResultCode shutDown() override {
        joinEditors();
        return Controller::shutDown();
    }
    ~Editing() override { joinEditors(); }

    void joinEditors() {
        for (std::thread& editor : editors) editor.join();
        editors.clear();
    }
    std::vector<std::thread> editors;
};

} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Editing>(); }
