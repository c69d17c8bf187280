// Helpers shared by the mock objects' implementations.
#pragma once

#include "testsupport/mockplugin.h"

#include "orvanne/bstream.h"
#include "orvanne/funknown.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport::internal {

// The short name of an interface identifier ("IMidiMapping"), or "unknown". Never allocates.
const char* interfaceName(const Orvanne::TUID iid);

// Reads the stream from its current position to its end.
std::vector<std::uint8_t> readAll(Orvanne::IBStream* stream);
// Writes every byte; false when the stream refuses or writes less.
bool writeAll(Orvanne::IBStream* stream, const std::vector<std::uint8_t>& bytes);

// New objects holding one reference for the caller.
Orvanne::FUnknown* newComponentObject(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId);
Orvanne::FUnknown* newControllerObject(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId);
Orvanne::FUnknown* newSingleObject(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId);

// A mock object made of halves (MockComponent, MockController) that share MockObject's count;
// the final class adds queryInterface.
template <class... Halves>
class CountedMock : public MockObject, public Halves... {
public:
    CountedMock(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId)
        : MockObject(plugin), Halves(*this, *plugin, classId)... {}

    Orvanne::uint32 addRef() override { return countUp(); }
    Orvanne::uint32 release() override { return countDown(); }
};

// Adds a reference to the new value, releases the old one; for the references the mocks keep.
template <class I>
void keep(I*& slot, I* value) {
    if (value) value->addRef();
    I* old = slot;
    slot = value;
    if (old) old->release();
}

} // namespace testsupport::internal
