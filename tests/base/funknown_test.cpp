// Reference counting, interface queries and the smart pointers.
#include "orvanne/bstream.h"
#include "orvanne/coreobjects.h"
#include "orvanne/iptr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Orvanne;

namespace {

// A counted object with two interfaces, following the component model's rules.
class TwoFaced : public ICloneable, public IDependent {
public:
    // The counter is optional: with null the object is destroyed without being counted.
    explicit TwoFaced(int* destroyed = nullptr) : destroyed(destroyed) {}
    virtual ~TwoFaced() {
        if (destroyed) ++*destroyed;
    }

    // Both bases carry their own FUnknown, so a query for it must pick one, and it goes through
    // ICloneable whichever face was asked. That gives the object a single FUnknown address for
    // comparing identity. Each static_cast moves the pointer to the right sub-object, which a
    // plain void* of this would not do.
    ResultCode queryInterface(const TUID iid, void** obj) override {
        if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, ICloneable::iid.data))
            return answerInterface(static_cast<ICloneable*>(this), obj);
        if (iidEqual(iid, IDependent::iid.data)) return answerInterface(static_cast<IDependent*>(this), obj);
        *obj = nullptr;
        return resultNoInterface;
    }
    // atomicAdd returns the value after the addition, so this answers the new count.
    uint32 addRef() override { return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1)); }
    uint32 release() override { return releaseCounted(this, __funknownRefCount); }

    FUnknown* clone() override { return nullptr; }
    void update(FUnknown*, int32) override {}

    // Starts at one: the code that creates the object already owns a reference and must release
    // it.
    int32 __funknownRefCount = 1;
    int* destroyed;
};

} // namespace

TEST(FUnknown, CountStartsAtOneAndTheLastReleaseDestroys) {
    int destroyed = 0;
    auto* object = new TwoFaced(&destroyed);
    EXPECT_EQ(static_cast<ICloneable*>(object)->addRef(), 2u);
    EXPECT_EQ(static_cast<ICloneable*>(object)->release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(static_cast<IDependent*>(object)->release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(FUnknown, QueryAnswersTheSubObjectOfTheInterfaceAndSharesOneCount) {
    auto* object = new TwoFaced;
    // A non-null marker, so the test can tell a stored answer from an untouched variable.
    void* answer = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(static_cast<ICloneable*>(object)->queryInterface(IDependent::iid.data, &answer), resultOk);
    EXPECT_EQ(answer, static_cast<IDependent*>(object));
    EXPECT_EQ(object->__funknownRefCount, 2);

    ASSERT_EQ(static_cast<IDependent*>(object)->queryInterface(FUnknown::iid.data, &answer), resultOk);
    EXPECT_EQ(answer, static_cast<ICloneable*>(object)) << "FUnknown is the first sub-object";
    EXPECT_EQ(object->__funknownRefCount, 3);

    answer = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(static_cast<ICloneable*>(object)->queryInterface(IBStream_iid, &answer), resultNoInterface);
    EXPECT_EQ(answer, nullptr) << "a refused query stores null, not an old value";
    EXPECT_EQ(object->__funknownRefCount, 3);

    // Three references are open: the creator's and one for each successful query.
    static_cast<ICloneable*>(object)->release();
    static_cast<ICloneable*>(object)->release();
    static_cast<ICloneable*>(object)->release();
}

TEST(FUnknown, AtomicAddIsOneReadModifyWriteAcrossThreads) {
    int32 counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&counter] {
            // Each round adds 3 and takes 2, a net gain of 1, so four threads end at 80000. An
            // update lost between threads would leave a different total.
            for (int i = 0; i < 20000; ++i) {
                FUnknownPrivate::atomicAdd(counter, 3);
                FUnknownPrivate::atomicAdd(counter, -2);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 4 * 20000);
    EXPECT_EQ(FUnknownPrivate::atomicAdd(counter, 5), 4 * 20000 + 5);
}

TEST(IPtr, AdoptsNewObjectsCopiesAddAndDestructionReleases) {
    int destroyed = 0;
    {
        IPtr<ICloneable> first(new TwoFaced(&destroyed));
        auto* object = static_cast<TwoFaced*>(first.get());
        EXPECT_EQ(object->__funknownRefCount, 1) << "adopting adds no reference";
        {
            IPtr<ICloneable> copy = first;
            EXPECT_EQ(object->__funknownRefCount, 2);
            // Moving hands the reference over: the count stays at 2 and the source is left null,
            // so its destructor releases nothing.
            IPtr<ICloneable> moved = std::move(copy);
            EXPECT_EQ(object->__funknownRefCount, 2);
            EXPECT_EQ(copy.get(), nullptr);
        }
        EXPECT_EQ(object->__funknownRefCount, 1);

        int otherDestroyed = 0;
        IPtr<ICloneable> other(new TwoFaced(&otherDestroyed));
        // Assigning a raw pointer adopts it, as construction does. The previous object loses its
        // only reference and is destroyed, so the counter reads 1.
        other = new TwoFaced(&otherDestroyed); // the held object is released first
        EXPECT_EQ(otherDestroyed, 1);
        // Assigning from another IPtr adds a reference instead. The second temporary object is
        // destroyed, which makes the counter 2, and the shared object rises from 1 to 2.
        other = first;
        EXPECT_EQ(otherDestroyed, 2);
        EXPECT_EQ(object->__funknownRefCount, 2);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(IPtr, SharedAddsAReferenceAndTakeGivesItUp) {
    auto* object = new TwoFaced;
    {
        // Unlike the constructor, shared adds a reference of its own, so the creator's remains and
        // has to be released at the end.
        auto held = IPtr<ICloneable>::shared(object);
        EXPECT_EQ(object->__funknownRefCount, 2);
        // After take the caller owns the reference. The holder is empty, so leaving the scope does
        // not release it a second time.
        ICloneable* taken = held.take();
        EXPECT_EQ(held.get(), nullptr);
        EXPECT_EQ(taken->release(), 1u);
    }
    EXPECT_EQ(object->__funknownRefCount, 1);
    static_cast<ICloneable*>(object)->release();
}

TEST(FUnknownPtr, EmptyForNullOrARefusedQueryAndOwnsTheQueriedReference) {
    FUnknownPtr<IDependent> none(nullptr);
    EXPECT_FALSE(none);

    auto* object = new TwoFaced;
    {
        // TwoFaced does not answer for IUpdateHandler, so the pointer stays empty and the count is
        // unchanged.
        FUnknownPtr<IUpdateHandler> refused(static_cast<ICloneable*>(object));
        EXPECT_EQ(refused.get(), nullptr);
        FUnknownPtr<IDependent> dependent(static_cast<ICloneable*>(object));
        ASSERT_TRUE(dependent);
        EXPECT_EQ(dependent.get(), static_cast<IDependent*>(object));
        // The count is 2, not 3, because the pointer adopts the reference that the query added.
        EXPECT_EQ(object->__funknownRefCount, 2);
    }
    EXPECT_EQ(object->__funknownRefCount, 1);
    static_cast<ICloneable*>(object)->release();
}
