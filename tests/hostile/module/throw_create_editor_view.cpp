// createEditorView throws.
#include "hostileplugin.h"

namespace {
// Raises before a view exists, so the caller gets neither a view nor a null pointer.
struct Throwing : hostile::Controller {
    Orvanne::IPlugView* createEditorView(const char*) override { hostile::raise("createEditorView"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Throwing>(); }
