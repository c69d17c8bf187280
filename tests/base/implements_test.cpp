// Implements<...>: the reference counting and queryInterface a plug-in author's object inherits.
#include "orvanne/coreobjects.h"
#include "orvanne/implements.h"

#include <gtest/gtest.h>

using namespace Orvanne;

namespace {

// A factory that is also cloneable: IPluginFactory2 answers for its base IPluginFactory too.
class Object final : public Implements<IPluginFactory2, ICloneable> {
public:
    // Counts destructions in the caller's variable, which must therefore outlive the object.
    explicit Object(int& destroyed) : destroyed(destroyed) {}

    // These methods only make the class concrete; the tests exercise counting and queries, not the
    // factory.
    ResultCode describeFactory(FactoryInfoRecord&) override { return resultOk; }
    int32 classCount() override { return 0; }
    ResultCode describeClass(int32, ClassInfoBasicRecord&) override { return resultFalse; }
    ResultCode createObject(const TUID, const TUID, void**) override { return resultFalse; }
    ResultCode describeClassExtended(int32, ClassInfoRecord&) override { return resultFalse; }
    FUnknown* clone() override { return nullptr; }

private:
    // Private, so a delete or a local variable outside the class does not compile and the object
    // has to end through its last release.
    ~Object() override { ++destroyed; }
    int& destroyed;
};

// Queries object through face; answers the sub-object or null.
void* query(FUnknown* face, const FUID& iid, ResultCode expected = resultOk) {
    // Starts from a non-null marker, so a refused query passes a null check only if it really
    // stored null.
    void* answer = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(face->queryInterface(iid.data, &answer), expected);
    return answer;
}

} // namespace

TEST(Implements, CountsFromOneAndTheLastReleaseDestroys) {
    int destroyed = 0;
    auto* object = new Object(destroyed);
    IPluginFactory2* factory = object;
    ICloneable* cloneable = object;
    EXPECT_EQ(factory->addRef(), 2u);
    EXPECT_EQ(cloneable->addRef(), 3u) << "one count for every interface";
    EXPECT_EQ(cloneable->release(), 2u);
    EXPECT_EQ(factory->release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // The final release goes through the second interface, and the whole object must still be
    // destroyed from there.
    EXPECT_EQ(cloneable->release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(Implements, AnswersEachInterfaceItsBasesAndFUnknownWithTheFirst) {
    int destroyed = 0;
    auto* object = new Object(destroyed);
    IPluginFactory2* factory = object;
    ICloneable* cloneable = object;

    // Asked through the second interface, yet the answer is the address of the first, so the
    // result does not depend on the face used.
    EXPECT_EQ(query(cloneable, FUnknown::iid), static_cast<void*>(factory)) << "FUnknown is the first interface";
    EXPECT_EQ(query(cloneable, IPluginFactory::iid), static_cast<void*>(factory)) << "a base of a listed interface";
    EXPECT_EQ(query(cloneable, IPluginFactory2::iid), static_cast<void*>(factory));
    EXPECT_EQ(query(factory, ICloneable::iid), static_cast<void*>(cloneable));
    // One reference from creation and four from the queries make 5, and this release leaves 4.
    EXPECT_EQ(factory->release(), 4u) << "each answer added a reference";

    EXPECT_EQ(query(factory, IPluginFactory3::iid, resultNoInterface), nullptr);
    EXPECT_EQ(query(factory, IDependent::iid, resultNoInterface), nullptr);
    // A null place for the answer is refused with its own code, even though the interface is
    // supported.
    EXPECT_EQ(factory->queryInterface(ICloneable::iid.data, nullptr), resultInvalidArgument);
    EXPECT_EQ(factory->release(), 3u) << "failed queries add nothing";

    // Releases the three references left and stops at 0, after which the object must not be
    // touched.
    while (factory->release() != 0) {}
    EXPECT_EQ(destroyed, 1);
}

TEST(Implements, AnswerFirstOfLeavesAnUnansweredQueryToTheCaller) {
    int destroyed = 0;
    auto* object = new Object(destroyed);
    void* answer = reinterpret_cast<void*>(0x1);
    // The object does implement IPluginFactory, but only ICloneable is listed here. The answer
    // keeps its marker, unlike a refused queryInterface, so a caller can go on to try other
    // interfaces.
    EXPECT_EQ(answerFirstOf<ICloneable>(object, IPluginFactory::iid.data, &answer), resultNoInterface);
    EXPECT_EQ(answer, reinterpret_cast<void*>(0x1));
    // FUnknown is answered by the first interface in the list given to the call, here ICloneable,
    // not by the first base of the object.
    EXPECT_EQ(answerFirstOf<ICloneable>(object, FUnknown::iid.data, &answer), resultOk);
    EXPECT_EQ(answer, static_cast<void*>(static_cast<ICloneable*>(object)));
    // The successful answer raised the count to 2, so this gives back the query's reference and
    // the next line the creator's.
    EXPECT_EQ(static_cast<ICloneable*>(object)->release(), 1u);
    static_cast<ICloneable*>(object)->release();
    EXPECT_EQ(destroyed, 1);
}
