// NSPropertyListSerialization: values to and from property lists, XML or binary, in memory or
// in files (libplist underneath).
//
// Every value type converts without loss: booleans, signed 64-bit integers, 64-bit reals (also
// infinities and NaN), UTF-8 strings, byte buffers, arrays and dictionaries. Property lists read
// from outside may also hold dates and identifiers, which values cannot hold: those entries are
// left out. Containers read back are immutable NSArray / NSDictionary objects.
//
//     NSError error;
//     if (!NSPropertyListSerialization::writePropertyList(state, path, NSPropertyListFormat::binary, &error))
//         NSLog("cannot save: %@", error);
#pragma once

#include "platform/nsdata.h"
#include "platform/nserror.h"
#include "platform/value.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class NSPropertyListFormat { xml, binary };

class NSPropertyListSerialization {
public:
    // Deepest nesting of containers that is written or read.
    static constexpr int maximumDepth = 512;

    // [any-thread] Whether text can be a string or key of a property list: well-formed UTF-8
    // without zero characters (anything else would be refused, or come back changed).
    static bool isPropertyListText(std::string_view text);

    // [any-thread] The encoded property list; null, with *error filled when error is not null
    // (NSCocoaErrorDomain, NSPropertyListWriteInvalidError), when plist is nil, a string or key is
    // not UTF-8 or holds a zero character, or containers nest deeper than maximumDepth.
    static std::shared_ptr<NSData> dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                                        NSError* error = nullptr);

    // [any-thread] The property list in data, XML or binary (told apart by its first bytes); nil,
    // with *error filled (NSPropertyListReadCorruptError), when data holds no property list or a
    // text with a zero character (which the writer refuses too).
    static Value propertyListWithData(const NSData& data, NSError* error = nullptr);

    // [any-thread] Writes the encoded property list to path through a temporary file in the same
    // folder, so that a failed write leaves an earlier file intact. False with *error filled
    // (NSPropertyListWriteInvalidError, NSFileWriteUnknownError) on failure.
    static bool writePropertyList(const Value& plist, const std::string& path, NSPropertyListFormat format,
                                  NSError* error = nullptr);

    // [any-thread] Reads the property list in the file at path; nil, with *error filled
    // (NSFileReadNoSuchFileError, NSFileReadUnknownError, NSPropertyListReadCorruptError), on
    // failure.
    static Value propertyListWithContentsOfFile(const std::string& path, NSError* error = nullptr);
};

} // namespace platform
