// FUID: a 16-byte interface or class identifier with its text forms.
//
// Four-number form: number k (1..4) occupies bytes 4(k-1) .. 4(k-1)+3, most significant byte first,
// whatever the processor's byte order.
#pragma once

#include "orvanne/types.h"

namespace Orvanne {

class FUID {
public:
    // Styles of print().
    enum PrintStyle : int32 {
        styleInlineUid = 0,
        styleDeclareUid = 1,
        styleFuid = 2,
        styleClassIid = 3, // also any other value
    };

    FUID();                                        // all zero
    FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4); // as from4Int
    explicit FUID(const TUID bytes);               // a copy of 16 bytes in storage order
    FUID(const FUID& other);
    FUID(FUID&& other) noexcept;
    FUID& operator=(const FUID& other);
    FUID& operator=(FUID&& other) noexcept;
    virtual ~FUID();

    void from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4);
    void to4Int(uint32& l1, uint32& l2, uint32& l3, uint32& l4) const;
    uint32 getLong1() const;
    uint32 getLong2() const;
    uint32 getLong3() const;
    uint32 getLong4() const;

    // Fills data with a new random (version 4) unique identifier; false, data unchanged, on failure.
    bool generate();
    // True when at least one byte is not zero.
    bool isValid() const;

    // 32 uppercase hex digits + terminator; text must hold 33 characters. Null text: nothing.
    void toString(char* text) const;
    // Exactly 32 characters; each pair read like "%2x" (a pair that does not convert gives 0).
    bool fromString(const char* text);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" + terminator; text must hold 39 characters.
    void toRegistryString(char* text) const;
    // Exactly 38 characters; braces and dashes are not checked.
    bool fromRegistryString(const char* text);
    // Formats the four numbers in the pattern of style into buffer (cut to size, always
    // terminated); with a null buffer or a size of 0 writes the text and a newline to stdout.
    void print(int32 style, char* buffer = nullptr, uint32 size = 0) const;

    bool operator==(const FUID& other) const;
    bool operator==(const TUID bytes) const;

    // The identifier in storage order.
    uint8 data[16];
};

} // namespace Orvanne
