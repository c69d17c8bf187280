// Fuzzes the attribute lists and messages the host makes for a plug-in (createInstance of the host
// context): an arbitrary sequence of sets and gets of every type, on a few identifiers (the empty
// one, short ones, arbitrary bytes), on a list of its own and on a message's list, against a model
// map. Checks:
//   - a get answers resultOk exactly when the identifier holds a value of its type, with that
//     value; otherwise resultFalse and the out-value untouched (getBinary: size 0);
//   - getString copies min(2 × units, sizeInBytes) bytes into a buffer of exactly sizeInBytes
//     bytes (odd sizes, sizes that cut the terminator) and nothing beyond them;
//   - getBinary's pointer holds the bytes, read in full so that the address sanitizer checks its
//     extent, also after a set that copied from the list's own storage;
//   - null identifiers, texts and data are refused with resultInvalidArgument;
//   - a message keeps a copy of its identifier (also one handed back from itself) and gives the
//     same list every time; objects of other classes are not made; everything the plug-in made is
//     freed when it drops its reference (the leak checker runs after every input).
#include "hosting/hostapplication.h"
#include "hosting/hostattributelist.h"
#include "support/fuzzcheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using fuzzsupport::check;

namespace {

using Binary = std::vector<uint8_t>;
using Model = std::map<std::string, std::variant<int64, double, std::u16string, Binary>>;

// An identifier without zero bytes: one of a few, so that gets find sets, or arbitrary bytes.
std::string identifier(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return "";
    case 1: return "a";
    case 2: return "ab";
    case 3: return "Processor State";
    default: {
        std::string text = in.ConsumeRandomLengthString(24);
        return text.substr(0, text.find('\0'));
    }
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ListDriver {
public:
    ListDriver(IAttributeList& list, Model& model) : list(list), model(model) {}

    void step(FuzzedDataProvider& in) {
        const std::string id = identifier(in);
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: {
            const auto value = in.ConsumeIntegral<int64>();
            check(list.setInt(id.c_str(), value) == resultOk, "setInt succeeds");
            model[id] = value;
            break;
        }
        case 1: {
            double value = 0;
            const uint64_t bits = in.ConsumeIntegral<uint64_t>();
            std::memcpy(&value, &bits, sizeof value);
            check(list.setFloat(id.c_str(), value) == resultOk, "setFloat succeeds");
            model[id] = value;
            break;
        }
        case 2: setString(id, in); break;
        case 3: setBinary(id, in); break;
        case 4: {
            int64 value = 0x5A5A5A5A;
            const auto* held = find<int64>(id);
            check(list.getInt(id.c_str(), value) == (held ? resultOk : resultFalse), "getInt finds integers only");
            check(value == (held ? *held : 0x5A5A5A5A), "getInt gives the value or leaves it");
            break;
        }
        case 5: {
            double value = 0.25;
            const auto* held = find<double>(id);
            check(list.getFloat(id.c_str(), value) == (held ? resultOk : resultFalse), "getFloat finds floats only");
            check(sameBits(value, held ? *held : 0.25), "getFloat gives the value or leaves it");
            break;
        }
        case 6: getString(id, in); break;
        case 7: getBinary(id); break;
        case 8: {
            // A plug-in hands back the list's own bytes, to another identifier or the same one.
            const void* bytes = nullptr;
            uint32 size = 0;
            if (list.getBinary(id.c_str(), bytes, size) != resultOk) break;
            const std::string target = identifier(in);
            const Binary copy(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
            check(list.setBinary(target.c_str(), bytes, size) == resultOk, "setBinary from the list's own bytes");
            model[target] = copy;
            break;
        }
        case 9: refusals(id, in); break;
        }
    }

    // Every identifier of the model reads back as the model says.
    void verify() {
        for (const auto& [id, value] : model) {
            if (const auto* binary = std::get_if<Binary>(&value)) {
                const void* bytes = nullptr;
                uint32 size = 7;
                check(list.getBinary(id.c_str(), bytes, size) == resultOk && size == binary->size(), "binary kept");
                check(size == 0 || std::memcmp(bytes, binary->data(), size) == 0, "binary bytes kept");
            } else if (const auto* text = std::get_if<std::u16string>(&value)) {
                std::vector<char16_t> buffer(text->size() + 1, u'?');
                check(list.getString(id.c_str(), buffer.data(), static_cast<uint32>(buffer.size() * 2)) == resultOk,
                      "text kept");
                check(std::u16string(buffer.data(), text->size()) == *text && buffer.back() == 0, "text units kept");
            }
        }
    }

private:
    template <class T>
    const T* find(const std::string& id) const {
        const auto found = model.find(id);
        return found == model.end() ? nullptr : std::get_if<T>(&found->second);
    }

    void setString(const std::string& id, FuzzedDataProvider& in) {
        const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        // Exactly the units and a terminator; units after an inner zero are not part of the text.
        std::unique_ptr<char16_t[]> text(new char16_t[raw.size() / 2 + 1]);
        if (raw.size() >= 2) std::memcpy(text.get(), raw.data(), raw.size() / 2 * 2);
        text[raw.size() / 2] = 0;
        check(list.setString(id.c_str(), text.get()) == resultOk, "setString succeeds");
        model[id] = std::u16string(text.get());
    }

    void setBinary(const std::string& id, FuzzedDataProvider& in) {
        const Binary bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        // The bytes in an allocation of exactly their size; no bytes may also come as null.
        std::unique_ptr<uint8_t[]> copy(bytes.empty() && in.ConsumeBool() ? nullptr : new uint8_t[bytes.size()]);
        if (copy && !bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
        check(list.setBinary(id.c_str(), copy.get(), static_cast<uint32>(bytes.size())) == resultOk, "setBinary succeeds");
        model[id] = bytes;
    }

    void getString(const std::string& id, FuzzedDataProvider& in) {
        const auto* held = find<std::u16string>(id);
        // Sizes around the text's, in bytes: odd ones and ones that cut the terminator.
        const uint32 units = held ? static_cast<uint32>(held->size()) + 1 : 4;
        const uint32 size = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32>(0, 2 * units + 3)
                                             : in.ConsumeIntegralInRange<uint32>(0, 300);
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
        std::memset(buffer.get(), 0xEE, size);
        const ResultCode result = list.getString(id.c_str(), reinterpret_cast<char16_t*>(buffer.get()), size);
        check(result == (held ? resultOk : resultFalse), "getString finds texts only");
        size_t copied = 0;
        if (held) {
            std::u16string terminated = *held;
            terminated.push_back(0);
            copied = std::min<size_t>(2 * terminated.size(), size);
            check(std::memcmp(buffer.get(), terminated.data(), copied) == 0, "getString copies the text's bytes");
        }
        for (size_t i = copied; i < size; ++i) check(buffer[i] == 0xEE, "getString writes nothing beyond its copy");
    }

    void getBinary(const std::string& id) {
        const auto* held = find<Binary>(id);
        const void* bytes = &model;
        uint32 size = 12345;
        check(list.getBinary(id.c_str(), bytes, size) == (held ? resultOk : resultFalse), "getBinary finds binaries only");
        if (!held) {
            check(size == 0 && bytes == &model, "a missing binary: size 0, pointer untouched");
            return;
        }
        check(size == held->size(), "getBinary gives the size");
        check(size == 0 || std::memcmp(bytes, held->data(), size) == 0, "getBinary points at the bytes");
    }

    void refusals(const std::string& id, FuzzedDataProvider& in) {
        int64 integer = 0;
        double real = 0;
        char16_t text[4] = {};
        const void* bytes = nullptr;
        uint32 size = 0;
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: check(list.setInt(nullptr, 1) == resultInvalidArgument, "setInt refuses a null identifier"); break;
        case 1: check(list.getInt(nullptr, integer) == resultInvalidArgument, "getInt refuses a null identifier"); break;
        case 2: check(list.setFloat(nullptr, 1) == resultInvalidArgument, "setFloat refuses a null identifier"); break;
        case 3: check(list.getFloat(nullptr, real) == resultInvalidArgument, "getFloat refuses a null identifier"); break;
        case 4: check(list.setString(nullptr, text) == resultInvalidArgument, "setString refuses a null identifier"); break;
        case 5: check(list.setString(id.c_str(), nullptr) == resultInvalidArgument, "setString refuses a null text"); break;
        case 6: check(list.getString(nullptr, text, 8) == resultInvalidArgument, "getString refuses a null identifier"); break;
        case 7:
            check(list.setBinary(id.c_str(), nullptr, in.ConsumeIntegralInRange<uint32>(1, UINT32_MAX)) == resultInvalidArgument,
                  "setBinary refuses null data with a size");
            break;
        case 8: check(list.setBinary(nullptr, text, 2) == resultInvalidArgument, "setBinary refuses a null identifier"); break;
        case 9: check(list.getBinary(nullptr, bytes, size) == resultInvalidArgument, "getBinary refuses a null identifier"); break;
        }
    }

    IAttributeList& list;
    Model& model;
};

// The message's identifier, changed as plug-ins do: a new text, null, or its own text handed back.
void changeMessageID(IMessage& message, std::string& model, bool& hasId, FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
        model = identifier(in);
        hasId = true;
        // In an allocation of exactly its length and terminator, gone right after the call.
        std::unique_ptr<char[]> text(new char[model.size() + 1]);
        std::memcpy(text.get(), model.c_str(), model.size() + 1);
        message.setMessageID(text.get());
        break;
    }
    case 1:
        message.setMessageID(nullptr);
        hasId = false;
        break;
    case 2: message.setMessageID(message.getMessageID()); break;
    }
    const char* stored = message.getMessageID();
    check((stored != nullptr) == hasId, "the message has an identifier exactly when one was set");
    if (stored) check(model == stored, "the message keeps its identifier");
}

template <class Interface>
IPtr<Interface> created(HostApplication& host, const TUID classId) {
    void* object = nullptr;
    check(host.createInstance(classId, classId, &object) == resultOk && object, "the host makes the object");
    return IPtr<Interface>(static_cast<Interface*>(object)); // takes over the one reference
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HostApplication host;
    FuzzedDataProvider in(data, size);

    IPtr<IAttributeList> list = created<IAttributeList>(host, IAttributeList::iid.data);
    IPtr<IMessage> message = created<IMessage>(host, IMessage::iid.data);
    check(message->getMessageID() == nullptr, "a new message has no identifier");
    IAttributeList* messageList = message->getAttributes();
    check(messageList != nullptr, "a message has a list");
    Model listModel, messageModel;
    ListDriver listDriver(*list, listModel);
    ListDriver messageDriver(*messageList, messageModel);
    std::string messageId;
    bool hasMessageId = false;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: listDriver.step(in); break;
        case 1: messageDriver.step(in); break;
        case 2: changeMessageID(*message, messageId, hasMessageId, in); break;
        case 3: check(message->getAttributes() == messageList, "a message keeps its one list"); break;
        case 4: {
            // Any other pair of class and interface makes nothing.
            const FUID* classes[] = {&IMessage::iid, &IAttributeList::iid, &IHostApplication::iid};
            const FUID& classId = *classes[in.ConsumeIntegralInRange<int>(0, 2)];
            const FUID& iid = *classes[in.ConsumeIntegralInRange<int>(0, 2)];
            if (&classId == &iid && &classId != &IHostApplication::iid) break;
            void* object = &host;
            check(host.createInstance(classId.data, iid.data, &object) == resultFalse && object == nullptr,
                  "createInstance refuses other classes and mixed pairs");
            break;
        }
        }
    }
    listDriver.verify();
    messageDriver.verify();
    return 0;
}
