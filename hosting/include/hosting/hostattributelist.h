// HostAttributeList: the host's IAttributeList, a map from text identifiers to typed values.
#pragma once

#include "orvanne/iptr.h"
#include "orvanne/mox/hostapplication.h"

#include <functional>
#include <map>
#include <string>

namespace Orvanne::Mox {

// Entries are keyed by the identifier's bytes. A set replaces whatever the entry held before, of
// any type. Every operation refuses a null identifier with resultInvalidArgument and changes
// nothing; the empty text is a valid identifier. Used by one thread at a time.
class HostAttributeList : public IAttributeList {
public:
    // One typed value; owns its text or byte storage.
    class Attribute {
    public:
        enum Type : uint32 {
            typeInteger = 1,
            typeFloat = 2,
            typeString = 3,
            typeBinary = 4,
        };

        explicit Attribute(int64 value);
        explicit Attribute(double value);
        // Takes over storage: units of text including the terminator, or bytes.
        Attribute(char16_t* text, uint32 units);
        Attribute(uint8* bytes, uint32 byteCount);
        Attribute(Attribute&& other) noexcept;
        Attribute& operator=(Attribute&& other) noexcept;
        Attribute(const Attribute&) = delete;
        Attribute& operator=(const Attribute&) = delete;
        ~Attribute();

        union {
            int64 intValue;
            double floatValue;
            char16_t* stringValue;
            uint8* binaryValue;
        };
        uint32 size = 0; // text: units with terminator; binary: bytes; else 0
        uint32 type = typeInteger;

    private:
        void freeStorage();
    };

    HostAttributeList();
    virtual ~HostAttributeList();

    // A new empty list; its one reference belongs to the returned pointer. [any-thread]
    static IPtr<IAttributeList> make();

    // [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // [any-thread]
    uint32 addRef() override;
    // [any-thread]
    uint32 release() override;

    // [any-thread]
    ResultCode setInt(AttrID id, int64 value) override;
    // resultFalse, value untouched, when the entry is missing or not an integer. [any-thread]
    ResultCode getInt(AttrID id, int64& value) override;
    // [any-thread]
    ResultCode setFloat(AttrID id, double value) override;
    // resultFalse, value untouched, when the entry is missing or not a float. [any-thread]
    ResultCode getFloat(AttrID id, double& value) override;
    // Copies the zero-terminated text; a null text is refused (resultInvalidArgument). [any-thread]
    ResultCode setString(AttrID id, const char16_t* text) override;
    // Copies min(2 × units, sizeInBytes) bytes: the terminator only when the buffer holds the
    // whole text. resultFalse, nothing written, when the entry is missing or not a text; a null
    // buffer is refused (resultInvalidArgument). [any-thread]
    ResultCode getString(AttrID id, char16_t* text, uint32 sizeInBytes) override;
    // Copies sizeInBytes bytes; null data with a non-zero size is refused
    // (resultInvalidArgument). [any-thread]
    ResultCode setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    // Points data at the entry's own storage, valid until the entry is replaced or the list
    // destroyed. Missing or not binary: sizeInBytes 0, data untouched, resultFalse. [any-thread]
    ResultCode getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

    int32 __funknownRefCount = 1;
    // std::less<> finds an identifier without building a key string.
    std::map<std::string, Attribute, std::less<>> entries;

private:
    // The entry of id with the given type, or null.
    const Attribute* find(AttrID id, uint32 type) const;
    // Makes id hold value; resultInternalError when memory runs out.
    ResultCode store(AttrID id, Attribute&& value);
};

} // namespace Orvanne::Mox
