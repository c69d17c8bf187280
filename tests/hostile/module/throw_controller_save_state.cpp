// The edit controller's saveState throws.
#include "hostileplugin.h"

namespace {
// Throws before anything reaches the stream, while the component beside it stays the stock one.
struct Throwing : hostile::Controller {
    hostile::ResultCode saveState(Orvanne::IBStream*) override { hostile::raise("IEditController::saveState"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Throwing>(); }
