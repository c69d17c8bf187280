// The editor attaches, then throws from everything else: its frame, its size, resizes and its
// removal.
#include "hostileplugin.h"

namespace {
struct ThrowingView : hostile::View {
    hostile::ResultCode setPlugFrame(Orvanne::IPlugFrame*) override { hostile::raise("setPlugFrame"); }
    hostile::ResultCode querySize(Orvanne::ViewRect*) override { hostile::raise("querySize"); }
    hostile::ResultCode applySize(Orvanne::ViewRect*) override { hostile::raise("applySize"); }
    hostile::ResultCode detachFromParent() override { hostile::raise("detachFromParent"); }
};
struct WithThrowingView : hostile::Controller {
    Orvanne::IPlugView* createEditorView(const char*) override { return new ThrowingView(); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, WithThrowingView>(); }
