// Implements<Interfaces...>: reference counting and queryInterface for a plug-in author's object,
// so that an object needs to write neither (see funknown.h for the rules they follow).
//
//   class MyProcessor final : public Orvanne::Implements<Mox::IComponent, Mox::IAudioProcessor,
//                                                        Mox::IConnectionPoint> {
//       ...                   // the interfaces' operations; no queryInterface, addRef, release
//   private:
//       ~MyProcessor() = default;   // may be private: the last release destroys the object
//   };
//
//   new MyProcessor()   holds one reference for the caller
//   queryInterface      FUnknown is answered with the first interface; every other identifier with
//                       the first listed interface that is it or derives from it (so IPluginBase
//                       through IComponent or IEditController, IPluginFactory through
//                       IPluginFactory2); a null obj is resultInvalidArgument; an unknown
//                       identifier stores null and answers resultNoInterface
//   addRef / release    one atomic count; release destroys the object when it reaches 0
//
// answerFirstOf<Interfaces...>(object, iid, obj) is the same search on its own, for an object that
// keeps its own count or answers some identifiers by its own rules. [any-thread]
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/pluginbase.h"

#include <type_traits>

namespace Orvanne {

namespace ImplementsPrivate {

// True when iid names Face or one of the base interfaces of the API it derives from.
template <class Face>
bool answersFor(const TUID iid) {
    if (iidEqual(iid, Face::iid.data)) return true;
    if constexpr (std::is_base_of_v<IPluginBase, Face>)
        if (iidEqual(iid, IPluginBase::iid.data)) return true;
    if constexpr (std::is_base_of_v<IPluginFactory, Face>)
        if (iidEqual(iid, IPluginFactory::iid.data)) return true;
    if constexpr (std::is_base_of_v<IPluginFactory2, Face>)
        if (iidEqual(iid, IPluginFactory2::iid.data)) return true;
    return false;
}

template <class First, class...>
struct FirstOf {
    using type = First;
};

} // namespace ImplementsPrivate

// Answers iid (FUnknown with the first of Interfaces, anything else with the first that is it or
// derives from it) with a new reference, or resultNoInterface leaving *obj as it is. obj must not
// be null.
template <class... Interfaces, class Object>
ResultCode answerFirstOf(Object* object, const TUID iid, void** obj) {
    static_assert(sizeof...(Interfaces) > 0);
    if (iidEqual(iid, FUnknown::iid.data))
        return answerInterface(static_cast<typename ImplementsPrivate::FirstOf<Interfaces...>::type*>(object), obj);
    ResultCode result = resultNoInterface;
    ((ImplementsPrivate::answersFor<Interfaces>(iid) &&
      (result = answerInterface(static_cast<Interfaces*>(object), obj), true)) ||
     ...);
    return result;
}

template <class... Interfaces>
class Implements : public Interfaces... {
public:
    ResultCode queryInterface(const TUID iid, void** obj) override {
        if (!obj) return resultInvalidArgument;
        const ResultCode result = answerFirstOf<Interfaces...>(this, iid, obj);
        if (result != resultOk) *obj = nullptr;
        return result;
    }
    uint32 addRef() override { return static_cast<uint32>(FUnknownPrivate::atomicAdd(referenceCount, 1)); }
    uint32 release() override { return releaseCounted(this, referenceCount); }

protected:
    Implements() = default;
    Implements(const Implements&) = delete;
    Implements& operator=(const Implements&) = delete;
    virtual ~Implements() = default;

private:
    template <class Object>
    friend uint32 Orvanne::releaseCounted(Object*, int32&);

    int32 referenceCount = 1;
};

} // namespace Orvanne
