// FUnknown: the root interface of the component model, and the reference-count primitive.
//
// Every interface derives from FUnknown and appends its operations after queryInterface, addRef
// and release. An object implementing several interfaces has one sub-object per interface; all
// share one count. Implementations follow these rules:
//   queryInterface  compares FUnknown's identifier and each implemented one in a fixed order; on
//                   the first match adds a reference, stores the matching sub-object and answers
//                   resultOk; otherwise stores null and answers resultNoInterface.
//   addRef          atomicAdd(count, 1)
//   release         atomicAdd(count, -1); at 0 destroys the object and answers 0.
#pragma once

#include "orvanne/fuid.h"
#include "orvanne/resultcode.h"
#include "orvanne/types.h"

#include <cstring>

namespace Orvanne {

extern const TUID FUnknown_iid;

// [any-thread]
class FUnknown {
public:
    virtual ResultCode queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static const FUID iid;
};

namespace FUnknownPrivate {
// One sequentially consistent fetch-and-add; answers the new value. [any-thread]
int32 atomicAdd(int32& counter, int32 delta);
} // namespace FUnknownPrivate

// True when two identifiers have the same 16 bytes. A null pointer equals nothing.
inline bool iidEqual(const TUID a, const TUID b) {
    return a != nullptr && b != nullptr && std::memcmp(a, b, 16) == 0;
}

// The usual release() body of a counted object: destroys it when the count reaches 0.
template <class Object>
uint32 releaseCounted(Object* object, int32& count) {
    const int32 remaining = FUnknownPrivate::atomicAdd(count, -1);
    if (remaining == 0) {
        delete object;
        return 0;
    }
    return static_cast<uint32>(remaining);
}

// The usual successful branch of queryInterface: adds a reference and stores the sub-object.
template <class Interface>
ResultCode answerInterface(Interface* face, void** obj) {
    face->addRef();
    *obj = face;
    return resultOk;
}

} // namespace Orvanne
