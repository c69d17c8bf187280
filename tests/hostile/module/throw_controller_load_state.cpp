// The edit controller's loadState throws.
#include "hostileplugin.h"

namespace {
// The stream goes unread, and no result code comes back because raise leaves by an exception.
struct Throwing : hostile::Controller {
    hostile::ResultCode loadState(Orvanne::IBStream*) override { hostile::raise("IEditController::loadState"); }
};
} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<hostile::Component, Throwing>(); }
