/*
 * Converts values to XML or binary property lists and back through libplist, in memory or with
 * files. Writing runs encode to build a node tree and passes that to the chosen writer; reading
 * parses the bytes, rejects trees that hold zero characters and only then runs decode. Both
 * directions keep to the same nesting limit. Failure shows as null, nil or false, with the reason
 * in the NSError if the caller passed one. The file functions wrap the in-memory ones.
 */
#include "platform/nspropertylistserialization.h"

#include "platform/nsarray.h"
#include "platform/nsdictionary.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

// Freeing a node frees its children too, so a PlistNode may own only a node that no container
// holds.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// For memory that libplist allocates with malloc and leaves to the caller; delete would be wrong
// for it.
struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};
using MallocText = std::unique_ptr<char, MallocFree>;

void fail(NSError* error, std::int64_t code, std::string description) {
    if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, code, std::move(description));
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) without zero
// characters: libplist keeps strings as C strings and converts them to UTF-16 for binary lists,
// so anything else would come back changed.
bool isUtf8WithoutZero(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // These bounds apply to the second byte alone, whose range depends on the lead byte.
        // Further bytes may be anything from 0x80 to 0xbf.
        unsigned char low = 0x80, high = 0xbf;
        // 0xc0 and 0xc1 could only begin overlong forms of ASCII, so they end in the refusal
        // below, as does a continuation byte without a lead.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            // After 0xe0 a second byte below 0xa0 would spell a character under U+0800, which fits
            // in two bytes. After 0xed one above 0x9f would spell a surrogate: ed a0 80 is U+D800.
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            // After 0xf0 a second byte below 0x90 would spell a character that fits in three
            // bytes. f4 8f bf bf is U+10FFFF, so after 0xf4 nothing above 0x8f is allowed.
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        // Must come before the reads below: a text ending in e2 82 has 2 bytes left where 3 are
        // needed.
        if (size - i < length) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xbf) return false;
        i += length;
    }
    return true;
}

// Null means failure, and one value that cannot be written fails the whole tree; the PlistNode
// owners free what was built so far. depth counts the containers around the value, 0 at the root.
PlistNode encode(const Value& value, int depth, std::string& problem) {
    switch (value.type()) {
    case Value::Type::nil:
        problem = "nil has no property-list form";
        return nullptr;
    case Value::Type::boolean: return PlistNode(plist_new_bool(value.boolValue() ? 1 : 0));
    case Value::Type::integer:
        // libplist stores every integer unsigned; the two's complement comes back unchanged.
        return PlistNode(plist_new_uint(static_cast<std::uint64_t>(value.integerValue())));
    case Value::Type::real: return PlistNode(plist_new_real(value.doubleValue()));
    case Value::Type::string:
        if (!isUtf8WithoutZero(*value.string())) {
            problem = "a string is not UTF-8 text without zero characters";
            return nullptr;
        }
        return PlistNode(plist_new_string(value.string()->c_str()));
    case Value::Type::data: {
        const auto data = value.data();
        static const char none = 0;
        // Empty data may have no address of its own, so libplist gets a valid pointer together
        // with length 0.
        const char* bytes = data->length() ? reinterpret_cast<const char*>(data->bytes()) : &none;
        return PlistNode(plist_new_data(bytes, data->length()));
    }
    case Value::Type::array: {
        // With a limit of 3, containers at depths 0, 1 and 2 pass and a fourth level fails, while
        // plain values inside the third are still written.
        if (depth >= NSPropertyListSerialization::maximumDepth) {
            problem = "containers nest too deeply";
            return nullptr;
        }
        PlistNode node(plist_new_array());
        for (const Value& element : *value.array()) {
            PlistNode child = encode(element, depth + 1, problem);
            if (!child) return nullptr;
            // The array owns the child from here on; without release it would be freed twice.
            plist_array_append_item(node.get(), child.release());
        }
        return node;
    }
    case Value::Type::dictionary: {
        if (depth >= NSPropertyListSerialization::maximumDepth) {
            problem = "containers nest too deeply";
            return nullptr;
        }
        PlistNode node(plist_new_dict());
        for (const auto& [key, element] : *value.dictionary()) {
            if (!isUtf8WithoutZero(key)) {
                problem = "a key is not UTF-8 text without zero characters";
                return nullptr;
            }
            PlistNode child = encode(element, depth + 1, problem);
            if (!child) return nullptr;
            plist_dict_set_item(node.get(), key.c_str(), child.release());
        }
        return node;
    }
    }
    return nullptr;
}

// Dates, identifiers and the like have no value type: they decode to nil, which containers
// leave out. tooDeep is set when containers nest deeper than the limit.
Value decode(plist_t node, int depth, bool& tooDeep) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
    }
    case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Undoes the cast in encode: -1 was stored as 18446744073709551615 and becomes -1 again.
        return Value(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Value(number);
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        // Takes ownership at once, so the C string is freed even if building the result throws.
        MallocText text(raw);
        return Value(std::string(text ? text.get() : ""));
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        MallocText bytes(raw);
        return Value(NSData::dataWithBytes(bytes.get(), bytes ? length : 0));
    }
    case PLIST_ARRAY: {
        // The same limit as in encode, so nesting that could be written can also be read back.
        if (depth >= NSPropertyListSerialization::maximumDepth) {
            tooDeep = true;
            return Value();
        }
        std::vector<Value> elements;
        const std::uint32_t count = plist_array_get_size(node);
        elements.reserve(count);
        // Once a deeper call sets tooDeep, the loops at each level stop. The partial result does
        // not matter, because propertyListWithData discards it.
        for (std::uint32_t i = 0; i < count && !tooDeep; ++i)
            elements.push_back(decode(plist_array_get_item(node, i), depth + 1, tooDeep));
        // Elements that decoded to nil drop out here and later ones move up: a date followed by 5
        // gives an array with 5 at index 0.
        return Value(NSArray::arrayWithObjects(std::move(elements)));
    }
    case PLIST_DICT: {
        if (depth >= NSPropertyListSerialization::maximumDepth) {
            tooDeep = true;
            return Value();
        }
        NSDictionary::Entries entries;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // libplist leaves the iterator to the caller, who releases it with free.
        MallocText iteratorMemory(static_cast<char*>(iterator));
        while (iterator && !tooDeep) {
            char* rawKey = nullptr;
            plist_t element = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &element);
            MallocText key(rawKey);
            // No element means that the iteration has reached its end.
            if (!element) break;
            if (key) entries.insert_or_assign(key.get(), decode(element, depth + 1, tooDeep));
        }
        return Value(NSDictionary::dictionaryWithEntries(std::move(entries)));
    }
    default: return Value();
    }
}

// Whether a text of the tree holds a zero character. libplist keeps texts as C strings, yet a
// binary list's UTF-16 text (or an XML text with a zero byte) keeps its full length, and the
// library's text getters abort the process on such a text. Its XML writer writes every text by
// its length, and XML markup holds no zero byte, so the XML form tells.
bool holdsZeroCharacter(plist_t root) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml) return true; // what cannot be written cannot be vouched for either
    const bool found = std::memchr(xml, 0, length) != nullptr;
    plist_to_xml_free(xml);
    return found;
}

// Takes the number as an argument, so that a caller can save errno before later calls overwrite
// it.
std::string errnoText(int number) { return std::strerror(number); }

} // namespace

bool NSPropertyListSerialization::isPropertyListText(std::string_view text) { return isUtf8WithoutZero(text); }

std::shared_ptr<NSData> NSPropertyListSerialization::dataWithPropertyList(const Value& plist,
                                                                          NSPropertyListFormat format,
                                                                          NSError* error) {
    std::string problem;
    const PlistNode root = encode(plist, 0, problem);
    if (!root) {
        fail(error, NSPropertyListWriteInvalidError, "cannot write a property list: " + problem);
        return nullptr;
    }
    char* raw = nullptr;
    std::uint32_t length = 0;
    if (format == NSPropertyListFormat::xml) {
        plist_to_xml(root.get(), &raw, &length);
    } else {
        plist_to_bin(root.get(), &raw, &length);
    }
    // The writers report failure here by leaving raw null.
    if (!raw) {
        fail(error, NSPropertyListWriteInvalidError, "cannot write a property list: the encoder failed");
        return nullptr;
    }
    // Copies the bytes, so libplist's buffer can be released right after, by the function that
    // belongs to the format.
    auto data = NSData::dataWithBytes(raw, length);
    if (format == NSPropertyListFormat::xml) {
        plist_to_xml_free(raw);
    } else {
        plist_to_bin_free(raw);
    }
    return data;
}

Value NSPropertyListSerialization::propertyListWithData(const NSData& data, NSError* error) {
    // libplist takes a 32-bit length. Without this limit the cast below would turn 4294967297
    // bytes into 1.
    if (data.length() == 0 || data.length() > std::numeric_limits<std::uint32_t>::max()) {
        fail(error, NSPropertyListReadCorruptError,
             data.length() ? "the data is too large for a property list" : "the data is empty");
        return Value();
    }
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.bytes()), static_cast<std::uint32_t>(data.length()), &raw);
    const PlistNode root(raw);
    if (!root) {
        fail(error, NSPropertyListReadCorruptError, "the data is not a property list");
        return Value();
    }
    // Must run before decode, whose calls to the text getters would abort the process on such a
    // tree.
    if (holdsZeroCharacter(root.get())) {
        fail(error, NSPropertyListReadCorruptError, "the property list holds a text with a zero character");
        return Value();
    }
    bool tooDeep = false;
    Value value = decode(root.get(), 0, tooDeep);
    // Tested before value is looked at, since a list that is too deep can still leave a partial,
    // non-nil value.
    if (tooDeep) {
        fail(error, NSPropertyListReadCorruptError, "the property list nests containers too deeply");
        return Value();
    }
    // A root without a value type, such as a date, is an error, whereas inside a container it is
    // merely left out.
    if (value.isNil()) fail(error, NSPropertyListReadCorruptError, "the property list holds no value of a known type");
    return value;
}

bool NSPropertyListSerialization::writePropertyList(const Value& plist, const std::string& path,
                                                    NSPropertyListFormat format, NSError* error) {
    // Encoding comes first, so a value that cannot be written leaves the disk untouched.
    const auto data = dataWithPropertyList(plist, format, error);
    if (!data) return false;

    // The temporary file lies in the same folder as the target because rename cannot cross file
    // systems. The rename swaps the file in one step, so a reader sees the old list or the new
    // one, not half of either. mkstemp fills in the six X in place.
    std::string temporary = path + ".XXXXXX";
    const int file = ::mkstemp(temporary.data());
    if (file < 0) {
        fail(error, NSFileWriteUnknownError, "cannot write " + path + ": " + errnoText(errno));
        return false;
    }
    const std::uint8_t* bytes = data->bytes();
    std::size_t remaining = data->length();
    int writeError = 0;
    while (remaining > 0) {
        const ssize_t written = ::write(file, bytes, remaining);
        if (written < 0) {
            // A signal arrived before any byte was written, so the same piece is tried again.
            if (errno == EINTR) continue;
            writeError = errno;
            break;
        }
        bytes += written;
        remaining -= static_cast<std::size_t>(written);
    }
    // mkstemp makes the file private; a property list is an ordinary document.
    if (!writeError && ::fchmod(file, 0644) != 0) writeError = errno;
    // close can still report a failed write, so it has to be checked before the rename. An earlier
    // error is kept as the real cause.
    if (::close(file) != 0 && !writeError) writeError = errno;
    if (!writeError && ::rename(temporary.c_str(), path.c_str()) != 0) writeError = errno;
    // The target still has its former content here, because the rename is the last step and did
    // not succeed.
    if (writeError) {
        ::unlink(temporary.c_str());
        fail(error, NSFileWriteUnknownError, "cannot write " + path + ": " + errnoText(writeError));
        return false;
    }
    return true;
}

Value NSPropertyListSerialization::propertyListWithContentsOfFile(const std::string& path, NSError* error) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        // Saved first, since building the message may change errno.
        const int number = errno;
        fail(error, number == ENOENT ? NSFileReadNoSuchFileError : NSFileReadUnknownError,
             "cannot read " + path + ": " + errnoText(number));
        return Value();
    }
    NSMutableData contents;
    char buffer[65536];
    int readError = 0;
    for (;;) {
        const ssize_t count = ::read(file, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            readError = errno;
            break;
        }
        if (count == 0) break;
        contents.appendBytes(buffer, static_cast<std::size_t>(count));
        // Stops reading a file beyond the limit early; propertyListWithData then refuses the
        // contents as too large.
        if (contents.length() > std::numeric_limits<std::uint32_t>::max()) break;
    }
    ::close(file);
    if (readError) {
        fail(error, NSFileReadUnknownError, "cannot read " + path + ": " + errnoText(readError));
        return Value();
    }
    // Collected separately, so that the caller's error keeps the code and gains the path in front
    // of the text. It is set whenever the value is nil.
    NSError dataError;
    Value value = propertyListWithData(contents, &dataError);
    if (value.isNil()) fail(error, dataError.code(), path + ": " + dataError.localizedDescription());
    return value;
}

} // namespace platform
