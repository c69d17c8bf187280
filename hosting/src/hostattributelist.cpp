/*
 * Stores typed values under identifiers for a plug-in to write and read back. Each setter checks
 * its arguments, copies strings or bytes into fresh storage, wraps the value in an Attribute that
 * owns that storage, and hands it to store. Each getter goes through find, which also demands the
 * matching type. An Attribute keeps its value in a union, and its type tag decides which member is
 * valid and what must be freed.
 */
#include "hosting/hostattributelist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Orvanne::Mox {

// ---- Attribute ----

HostAttributeList::Attribute::Attribute(int64 value) : intValue(value), type(typeInteger) {}

HostAttributeList::Attribute::Attribute(double value) : floatValue(value), type(typeFloat) {}

// Takes over text, which must come from new char16_t[] because freeStorage uses delete[]. units
// includes the terminator, as setString passes it.
HostAttributeList::Attribute::Attribute(char16_t* text, uint32 units)
    : stringValue(text), size(units), type(typeString) {}

HostAttributeList::Attribute::Attribute(uint8* bytes, uint32 byteCount)
    : binaryValue(bytes), size(byteCount), type(typeBinary) {}

// Copying intValue carries over whichever union member is in use, pointers included.
HostAttributeList::Attribute::Attribute(Attribute&& other) noexcept
    : intValue(other.intValue), size(other.size), type(other.type) {
    // The other attribute no longer owns any storage.
    other.type = typeInteger;
    // With the type back to integer, the other attribute's destructor frees nothing, so the
    // storage has one owner.
    other.size = 0;
    other.intValue = 0;
}

HostAttributeList::Attribute& HostAttributeList::Attribute::operator=(Attribute&& other) noexcept {
    // Without this test, assigning an attribute to itself would free its storage and leave it as
    // integer 0.
    if (this != &other) {
        freeStorage();
        intValue = other.intValue; // copies all 8 bytes of the union
        size = other.size;
        type = other.type;
        other.type = typeInteger;
        other.size = 0;
        other.intValue = 0;
    }
    return *this;
}

HostAttributeList::Attribute::~Attribute() { freeStorage(); }

// The tag is tested before each delete because the two pointers share the same bytes as the
// numbers. Resetting it to integer afterwards means a second call frees nothing.
void HostAttributeList::Attribute::freeStorage() {
    if (type == typeString) delete[] stringValue;
    if (type == typeBinary) delete[] binaryValue;
    type = typeInteger;
    size = 0;
    intValue = 0;
}

// ---- HostAttributeList ----

HostAttributeList::HostAttributeList() = default;

HostAttributeList::~HostAttributeList() = default;

IPtr<IAttributeList> HostAttributeList::make() { return IPtr<IAttributeList>(new HostAttributeList()); }

ResultCode HostAttributeList::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown_iid) || iidEqual(iid, IAttributeList_iid))
        return answerInterface(static_cast<IAttributeList*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

uint32 HostAttributeList::addRef() {
    return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1));
}

uint32 HostAttributeList::release() { return releaseCounted(this, __funknownRefCount); }

const HostAttributeList::Attribute* HostAttributeList::find(AttrID id, uint32 type) const {
    const auto found = entries.find(id);
    // Nothing is converted: an entry set as integer 5 is not found by getFloat, which answers
    // resultFalse.
    if (found == entries.end() || found->second.type != type) return nullptr;
    return &found->second;
}

// A new value replaces the old one whatever type that had, and the move assignment frees the old
// storage. If emplace runs out of memory, the copied storage still belongs to an Attribute, whose
// destructor releases it.
ResultCode HostAttributeList::store(AttrID id, Attribute&& value) {
    // Nothing may be thrown to the plug-in: running out of memory is a result code.
    try {
        auto found = entries.find(id);
        if (found == entries.end())
            entries.emplace(id, std::move(value));
        else
            found->second = std::move(value);
        return resultOk;
    } catch (const std::bad_alloc&) {
        return resultInternalError;
    }
}

ResultCode HostAttributeList::setInt(AttrID id, int64 value) {
    if (!id) return resultInvalidArgument;
    return store(id, Attribute(value));
}

ResultCode HostAttributeList::getInt(AttrID id, int64& value) {
    if (!id) return resultInvalidArgument;
    const Attribute* attribute = find(id, Attribute::typeInteger);
    if (!attribute) return resultFalse;
    value = attribute->intValue;
    return resultOk;
}

ResultCode HostAttributeList::setFloat(AttrID id, double value) {
    if (!id) return resultInvalidArgument;
    return store(id, Attribute(value));
}

ResultCode HostAttributeList::getFloat(AttrID id, double& value) {
    if (!id) return resultInvalidArgument;
    const Attribute* attribute = find(id, Attribute::typeFloat);
    if (!attribute) return resultFalse;
    value = attribute->floatValue;
    return resultOk;
}

ResultCode HostAttributeList::setString(AttrID id, const char16_t* text) {
    if (!id || !text) return resultInvalidArgument;
    uint32 units = 0;
    while (text[units] != 0) ++units;
    // The copy is made before the old value goes, so text may point into the list itself.
    auto* storage = new (std::nothrow) char16_t[static_cast<std::size_t>(units) + 1];
    if (!storage) return resultInternalError;
    std::memcpy(storage, text, (static_cast<std::size_t>(units) + 1) * sizeof(char16_t));
    // The terminator counts: "abc" is kept with size 4, which getString turns into 8 bytes.
    return store(id, Attribute(storage, units + 1));
}

// sizeInBytes is the room in bytes, not in characters. With "abc" stored, room for 16 bytes
// receives 8 and the rest stays untouched, while room for 4 receives just the first two units.
ResultCode HostAttributeList::getString(AttrID id, char16_t* text, uint32 sizeInBytes) {
    if (!id || !text) return resultInvalidArgument;
    const Attribute* attribute = find(id, Attribute::typeString);
    if (!attribute) return resultFalse;
    // Computed in 64 bits, since twice a 32-bit count may not fit in 32.
    const uint64 stored = 2ull * attribute->size;
    std::memcpy(text, attribute->stringValue, static_cast<std::size_t>(std::min<uint64>(stored, sizeInBytes)));
    return resultOk;
}

ResultCode HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // Null data is accepted for an empty value only, which is why the copy below is skipped at 0
    // bytes.
    if (!id || (!data && sizeInBytes != 0)) return resultInvalidArgument;
    // Allocated even for 0 bytes, so a binary entry always owns storage to point at.
    auto* storage = new (std::nothrow) uint8[sizeInBytes];
    if (!storage) return resultInternalError;
    if (sizeInBytes != 0) std::memcpy(storage, data, sizeInBytes);
    return store(id, Attribute(storage, sizeInBytes));
}

// Hands out the list's own storage, not a copy: the pointer lasts until this entry is set again or
// the list goes. When nothing matches, sizeInBytes becomes 0 and data keeps its old value.
ResultCode HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    if (!id) return resultInvalidArgument;
    const Attribute* attribute = find(id, Attribute::typeBinary);
    if (!attribute) {
        sizeInBytes = 0;
        return resultFalse;
    }
    sizeInBytes = attribute->size;
    data = attribute->binaryValue;
    return resultOk;
}

} // namespace Orvanne::Mox
