// Fuzzes the reading and writing of property lists (NSPropertyListSerialization), what bundles'
// Info.plist files and saved states go through, XML and binary alike. The first byte picks how
// the rest becomes the data read:
//   0  the bytes as they are;
//   1  the bytes inside an XML property list's header and closing tag;
//   2  a value built from the bytes, written in either format, then damaged at chosen places
//      (bytes replaced, the end cut off), which reaches deep into the binary reader.
// Checks:
//   - data that is no property list gives nil and NSPropertyListReadCorruptError, never a crash;
//   - a value written and read back undamaged is the value built, also for NaN, infinities and
//     negative zero (compared bit for bit, though a NaN may come back as another NaN) and at the
//     nesting limit; the writer refuses the values nested beyond it;
//   - every value read is written again, in a format the input picks (when its texts are ones the
//     writer takes), and reads back equal; written as XML again, it gives the same bytes;
//   - data that reads as a dictionary is also put in a bundle's Contents/Info.plist, where a bundle
//     reads the same dictionary and the extension runtime makes an extension of it only when it
//     names a principal class and well-formed audio components (and otherwise says why).
#include "platform/nsarray.h"
#include "platform/nsdictionary.h"
#include "platform/nsbundle.h"
#include "platform/nsextension.h"
#include "platform/nspropertylistserialization.h"
#include "platform/nsurl.h"
#include "support/fuzzcheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace platform;
using fuzzsupport::check;

namespace {

bool sameValue(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::nil: return true;
    case Value::Type::boolean: return a.boolValue() == b.boolValue();
    case Value::Type::integer: return a.integerValue() == b.integerValue();
    case Value::Type::real: {
        // Bit for bit, so that negative zero counts; any NaN stands for any other.
        const double x = a.doubleValue(), y = b.doubleValue();
        return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
    }
    case Value::Type::string: return *a.string() == *b.string();
    case Value::Type::data: return a.data()->isEqualToData(*b.data());
    case Value::Type::array: {
        const auto x = a.array(), y = b.array();
        if (x->count() != y->count()) return false;
        for (std::size_t i = 0; i < x->count(); ++i)
            if (!sameValue(x->objectAtIndex(i), y->objectAtIndex(i))) return false;
        return true;
    }
    case Value::Type::dictionary: {
        const auto& x = a.dictionary()->entries();
        const auto& y = b.dictionary()->entries();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameValue(i->second, j->second)) return false;
        return true;
    }
    }
    return false;
}

// Texts mostly from a few well-formed ones, sometimes arbitrary bytes (which the writer may refuse).
std::string text(FuzzedDataProvider& in) {
    static const char* const common[] = {"", "SupportedNumChannels", "22", "AudioComponents", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB9", "a<b&c>"};
    if (in.ConsumeBool()) return common[in.ConsumeIntegralInRange<int>(0, 5)];
    return in.ConsumeRandomLengthString(16);
}

// chains: whether a chain of arrays around the nesting limit may be built (binary lists only: the
// XML writer indents each level, which makes a deep chain slow to write and read).
Value buildValue(FuzzedDataProvider& in, int depth, bool chains) {
    switch (in.ConsumeIntegralInRange<int>(0, depth < 6 ? 7 : 5)) {
    case 0: return Value(in.ConsumeBool());
    case 1: return Value(in.ConsumeIntegral<std::int64_t>());
    case 2: {
        const uint64_t bits = in.ConsumeIntegral<uint64_t>();
        double real;
        std::memcpy(&real, &bits, sizeof real);
        return Value(real);
    }
    case 3: return Value(text(in));
    case 4: {
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 40));
        return Value(NSData::dataWithBytes(bytes.data(), bytes.size()));
    }
    case 5: {
        // A chain of arrays around the nesting limit.
        if (!chains || !in.ConsumeBool()) return Value(in.ConsumeIntegral<std::int64_t>());
        const int links = NSPropertyListSerialization::maximumDepth + in.ConsumeIntegralInRange<int>(-2, 1) - depth;
        Value chain(std::int64_t{0});
        for (int i = 0; i < links; ++i) chain = Value(NSArray::arrayWithObjects({chain}));
        return chain;
    }
    case 6: {
        std::vector<Value> elements;
        const int count = in.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < count; ++i) elements.push_back(buildValue(in, depth + 1, chains));
        return Value(NSArray::arrayWithObjects(std::move(elements)));
    }
    default: {
        NSDictionary::Entries entries;
        const int count = in.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < count; ++i) entries.insert_or_assign(text(in), buildValue(in, depth + 1, chains));
        return Value(NSDictionary::dictionaryWithEntries(std::move(entries)));
    }
    }
}

// Containers nested in value, counting value itself.
int nesting(const Value& value) {
    int deepest = 0;
    if (const auto array = value.array())
        for (std::size_t i = 0; i < array->count(); ++i) deepest = std::max(deepest, nesting(array->objectAtIndex(i)));
    else if (const auto dictionary = value.dictionary())
        for (const auto& [key, element] : *dictionary) deepest = std::max(deepest, nesting(element));
    else
        return 0;
    return deepest + 1;
}

Value read(const NSData& data) {
    NSError error;
    Value value = NSPropertyListSerialization::propertyListWithData(data, &error);
    if (value.isNil())
        check(error.domain() == NSCocoaErrorDomain && error.code() == NSPropertyListReadCorruptError,
              "data read as nothing gives a corrupt-data error");
    return value;
}

// A value read once is written and read again without change (deep nests in binary only, as
// above). Writing binary lists is slow under the address sanitizer (the library allocates large
// tables), so each input takes one format, and only XML is written a second time.
void checkRoundTrip(const Value& value, NSPropertyListFormat format) {
    if (format == NSPropertyListFormat::xml && nesting(value) > 32) format = NSPropertyListFormat::binary;
    const auto written = NSPropertyListSerialization::dataWithPropertyList(value, format);
    if (!written) return; // a text the writer does not take, or nesting beyond the limit
    const Value again = read(*written);
    if (!sameValue(value, again)) {
        std::fprintf(stderr, "read:   %s\nagain:  %s\n", value.description().c_str(), again.description().c_str());
        fuzzsupport::fail(format == NSPropertyListFormat::xml ? "an XML round trip keeps the value"
                                                              : "a binary round trip keeps the value");
    }
    if (format == NSPropertyListFormat::binary) return;
    const auto rewritten = NSPropertyListSerialization::dataWithPropertyList(again, format);
    check(rewritten && rewritten->isEqualToData(*written), "writing a value read back gives the same bytes");
}

// An extension bundle, made once, whose Info.plist each input replaces; its module is an empty
// file, so that an information dictionary naming it is read to the end.
class ExtensionFolder {
public:
    ExtensionFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mox3-fuzz-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        root = pattern;
        bundle = root + "/Fuzz.appex";
        std::filesystem::create_directories(bundle + "/Contents/x86_64-linux");
        std::ofstream(bundle + "/Contents/x86_64-linux/module").put('\0');
    }
    ~ExtensionFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    const std::string& path() const { return bundle; }
    void writeInfo(const std::vector<uint8_t>& bytes) const {
        std::ofstream(bundle + "/Contents/Info.plist", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string root;
    std::string bundle;
};

// The project's readers of information dictionaries, over a bundle whose Info.plist holds bytes,
// which read as the dictionary info.
void checkBundleReaders(const std::vector<uint8_t>& bytes, const Value& info) {
    static const ExtensionFolder folder;
    folder.writeInfo(bytes);
    const auto bundle = NSBundle::bundleWithURL(NSURL::fileURLWithPath(folder.path()));
    check(bundle && sameValue(Value(bundle->infoDictionary()), info), "a bundle reads its Info.plist as the data reads");
    std::string problem;
    const auto extension = NSExtension::extensionWithContentsOfFolder(folder.path(), problem);
    if (!extension) {
        const auto settings = info.dictionary()->objectForKey("NSExtension").dictionary();
        const std::string* point = settings ? settings->objectForKey("NSExtensionPointIdentifier").string() : nullptr;
        const bool otherPoint = point && !point->empty() && *point != NSExtensionPointAudioUnit && *point != NSExtensionPointAudioUnitUI;
        check(!problem.empty() || otherPoint, "an extension that is not made says why");
        return;
    }
    check(problem.empty() && !extension->principalClassName().empty(), "an extension names its principal class");
    check(!extension->audioComponents().empty(), "an extension has audio components");
    for (const AudioComponentInfo& component : extension->audioComponents()) {
        const AudioComponentDescription& d = component.description;
        check(d.componentType != 0 && d.componentSubType != 0 && d.componentManufacturer != 0 && !component.name.empty(),
              "each component has four-character codes and a name");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const auto roundTripFormat = in.ConsumeBool() ? NSPropertyListFormat::binary : NSPropertyListFormat::xml;
    std::vector<uint8_t> bytes;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: bytes = in.ConsumeRemainingBytes<uint8_t>(); break;
    case 1: {
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
        const std::string tail = "\n</plist>\n";
        const std::vector<uint8_t> body = in.ConsumeRemainingBytes<uint8_t>();
        bytes.assign(head.begin(), head.end());
        bytes.insert(bytes.end(), body.begin(), body.end());
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        break;
    }
    default: {
        const auto format = in.ConsumeBool() ? NSPropertyListFormat::binary : NSPropertyListFormat::xml;
        const Value built = buildValue(in, 0, format == NSPropertyListFormat::binary);
        NSError error;
        const auto written = NSPropertyListSerialization::dataWithPropertyList(built, format, &error);
        const bool tooDeep = nesting(built) > NSPropertyListSerialization::maximumDepth;
        if (tooDeep) check(!written, "the writer refuses nesting beyond the limit");
        if (!written) {
            check(error.domain() == NSCocoaErrorDomain, "a refused write says why");
            return 0;
        }
        bytes.assign(written->bytes(), written->bytes() + written->length());
        const int damages = in.ConsumeIntegralInRange<int>(0, 3);
        if (damages == 0) check(sameValue(built, read(*written)), "a value written and read back is the same");
        for (int i = 0; i < damages && !bytes.empty(); ++i) {
            const size_t at = in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1);
            if (in.ConsumeBool())
                bytes.resize(at);
            else
                bytes[at] = in.ConsumeIntegral<uint8_t>();
        }
        break;
    }
    }
    const auto input = NSData::dataWithBytes(bytes.data(), bytes.size());
    const Value value = read(*input);
    if (!value.isNil()) checkRoundTrip(value, roundTripFormat);
    if (value.dictionary()) checkBundleReaders(bytes, value);
    return 0;
}
