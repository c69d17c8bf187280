// The host context, the messages it makes and its list of supported interfaces.
#include "hosting/hostapplication.h"
#include "hosting/hostmessage.h"
#include "hosting/pluginterfacesupport.h"

#include "orvanne/mox/component.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/noteexpression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orvanne;
using namespace Orvanne::Mox;

// Checks the object a plug-in receives as its host, with the messages, attribute lists and
// interface-support list it gives out. The host ignores reference counting, so the tests keep it
// on the stack, while the objects it hands out are counted and must be released. Plug-ins reach
// them through queryInterface and createInstance, which write an object pointer; a refused call
// must write null there, so the tests load the pointer with a real address first. HostMessage and
// PlugInterfaceSupport are also tested directly, without a host.
TEST(HostApplication, GetNameWritesTheHostNameAndOneTerminator) {
    HostApplication host;
    String128 name;
    // Every unit starts as 0xABAB. The 23 characters take indices 0 to 22 and the terminator takes
    // 23, so index 24 must still hold the pattern.
    std::memset(name, 0xAB, sizeof name);
    EXPECT_EQ(host.getName(name), resultOk);
    EXPECT_EQ(std::u16string(name), u"My MOX3 HostApplication");
    EXPECT_EQ(name[23], u'\0');
    EXPECT_EQ(name[24], static_cast<char16_t>(0xABAB)); // nothing written past the terminator
    EXPECT_EQ(host.getName(nullptr), resultInvalidArgument);
}

TEST(HostApplication, DoesNotCountReferences) {
    HostApplication host;
    for (int i = 0; i < 3; ++i) {
        // Both calls answer a constant 1, so no number of releases can bring a host on the stack
        // to destruction.
        EXPECT_EQ(host.addRef(), 1u);
        EXPECT_EQ(host.release(), 1u);
    }
    EXPECT_EQ(host.release(), 1u); // one more release than addRef still destroys nothing
}

TEST(HostApplication, AnswersItsOwnInterfacesAndThoseOfItsSupportObject) {
    HostApplication host;
    void* obj = nullptr;
    EXPECT_EQ(host.queryInterface(IHostApplication_iid, &obj), resultOk);
    EXPECT_EQ(obj, static_cast<IHostApplication*>(&host));
    EXPECT_EQ(host.queryInterface(FUnknown_iid, &obj), resultOk);
    EXPECT_EQ(obj, static_cast<IHostApplication*>(&host));

    EXPECT_EQ(host.queryInterface(IPlugInterfaceSupport_iid, &obj), resultOk);
    EXPECT_EQ(obj, static_cast<IPlugInterfaceSupport*>(host.mPlugInterfaceSupport.get()));
    // The host holds one reference and the query added another, hence 2; the release below gives
    // the second back.
    EXPECT_EQ(host.mPlugInterfaceSupport->__funknownRefCount, 2);
    static_cast<IPlugInterfaceSupport*>(obj)->release();

    obj = &host;
    EXPECT_EQ(host.queryInterface(IComponent_iid, &obj), resultFalse); // not resultNoInterface
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(host.queryInterface(IComponent_iid, nullptr), resultInvalidArgument);
}

// A derived host context keeps its own count; the base's query must go through it.
TEST(HostApplication, QueryAddsTheReferenceThroughTheDerivedAddRef) {
    struct CountingHost : HostApplication {
        uint32 addRef() override { return ++added; }
        uint32 added = 0;
    } host;
    void* obj = nullptr;
    EXPECT_EQ(host.queryInterface(IHostApplication_iid, &obj), resultOk);
    EXPECT_EQ(host.added, 1u);
}

TEST(HostApplication, SupportObjectOutlivesTheHostWhileThePlugInHoldsIt) {
    IPlugInterfaceSupport* support = nullptr;
    {
        HostApplication host;
        host.queryInterface(IPlugInterfaceSupport_iid, reinterpret_cast<void**>(&support));
    }
    // The host has left scope and dropped its reference. The one added by the query kept the
    // object alive, and releasing it must bring the count to 0.
    EXPECT_EQ(support->isPlugInterfaceSupported(IComponent_iid), resultOk);
    EXPECT_EQ(support->release(), 0u);
}

TEST(HostApplication, CreatesMessagesAndAttributeListsOnlyForMatchingClassAndInterface) {
    HostApplication host;
    void* obj = nullptr;
    ASSERT_EQ(host.createInstance(IMessage_iid, IMessage_iid, &obj), resultOk);
    auto* message = static_cast<IMessage*>(obj);
    EXPECT_EQ(message->getMessageID(), nullptr);
    IAttributeList* attributes = message->getAttributes();
    ASSERT_NE(attributes, nullptr);
    int64 value = 0;
    EXPECT_EQ(attributes->getInt("any", value), resultFalse); // empty
    // The same list comes back each time, so attributes set through one call are found through the
    // next. The test releases only the message, not the list.
    EXPECT_EQ(message->getAttributes(), attributes);
    EXPECT_EQ(message->release(), 0u);

    ASSERT_EQ(host.createInstance(IAttributeList_iid, IAttributeList_iid, &obj), resultOk);
    auto* list = static_cast<IAttributeList*>(obj);
    EXPECT_EQ(list->setInt("a", 1), resultOk);
    EXPECT_EQ(list->release(), 0u);

    struct Case {
        const uint8* classId;
        const uint8* iid;
    };
    // Crossed ids, a class the host does not make and null ids must all give resultFalse. obj is
    // reloaded with a real address each round, so every refusal has to clear it anew.
    for (const Case& c : {Case{IMessage_iid, IAttributeList_iid}, Case{IAttributeList_iid, IMessage_iid},
                          Case{IComponent_iid, IComponent_iid}, Case{nullptr, nullptr}}) {
        obj = &host;
        EXPECT_EQ(host.createInstance(c.classId, c.iid, &obj), resultFalse);
        EXPECT_EQ(obj, nullptr);
    }
    EXPECT_EQ(host.createInstance(IMessage_iid, IMessage_iid, nullptr), resultInvalidArgument);
}

TEST(HostMessage, KeepsItsOwnCopyOfTheIdentifier) {
    HostMessage message;
    message.setMessageID("x");
    // Null removes the earlier identifier: the getter then returns null, not an empty text.
    message.setMessageID(nullptr);
    EXPECT_EQ(message.getMessageID(), nullptr);

    {
        std::string caller = "state-changed";
        message.setMessageID(caller.c_str());
        // Both texts have 13 characters, so the string needs no larger buffer; a message that had
        // kept the caller's pointer would lose its text.
        caller.assign("overwritten!!");
    }
    EXPECT_STREQ(message.getMessageID(), "state-changed");

    // A plug-in handing back the text it was given must not read freed memory.
    message.setMessageID(message.getMessageID());
    EXPECT_STREQ(message.getMessageID(), "state-changed");
}

TEST(HostMessage, AnswersOnlyItsInterfacesAndCountsReferences) {
    auto* message = new HostMessage();
    void* obj = nullptr;
    EXPECT_EQ(message->queryInterface(IMessage_iid, &obj), resultOk);
    EXPECT_EQ(obj, static_cast<IMessage*>(message));
    obj = message;
    EXPECT_EQ(message->queryInterface(IAttributeList_iid, &obj), resultNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(message->release(), 1u);
    EXPECT_EQ(message->release(), 0u);
}

TEST(PlugInterfaceSupport, StartsWithTheDefaultListInOrder) {
    PlugInterfaceSupport support;
    ASSERT_EQ(support.supportedInterfaces.size(), 9u);
    EXPECT_EQ(support.supportedInterfaces.front(), FUID(IComponent_iid));
    EXPECT_EQ(support.supportedInterfaces.back(), FUID(IEditController2_iid));
    EXPECT_EQ(support.isPlugInterfaceSupported(IComponent_iid), resultOk);
    EXPECT_EQ(support.isPlugInterfaceSupported(INoteExpressionController_iid), resultFalse);
    // Null gets the same answer as an unlisted interface, not an argument error.
    EXPECT_EQ(support.isPlugInterfaceSupported(nullptr), resultFalse);
    support.addPlugInterfaceSupported(INoteExpressionController_iid);
    EXPECT_EQ(support.isPlugInterfaceSupported(INoteExpressionController_iid), resultOk);
}

TEST(PlugInterfaceSupport, RemovesOneCopyAtATimeKeepingTheOrder) {
    PlugInterfaceSupport support;
    support.addPlugInterfaceSupported(INoteExpressionController_iid);
    support.addPlugInterfaceSupported(INoteExpressionController_iid);
    // Duplicates are kept, not merged: two adds and one removal leave one copy, so the interface
    // still counts as supported.
    EXPECT_EQ(support.removePlugInterfaceSupported(INoteExpressionController_iid), true);
    EXPECT_EQ(support.isPlugInterfaceSupported(INoteExpressionController_iid), resultOk);

    // A copy by value, so the failed removal is compared with the list as it stood.
    const auto before = support.supportedInterfaces;
    EXPECT_EQ(support.removePlugInterfaceSupported(INoteExpressionPhysicalUIMapping_iid), false);
    EXPECT_EQ(support.supportedInterfaces, before);

    // Ten entries stand here, nine defaults and one added copy. Removing the first must move the
    // rest up by one, so the old second entry leads and the added copy stays last.
    EXPECT_EQ(support.removePlugInterfaceSupported(IComponent_iid), true);
    EXPECT_EQ(support.supportedInterfaces.front(), before[1]);
    EXPECT_EQ(support.supportedInterfaces.back(), FUID(INoteExpressionController_iid));

    // A null identifier stands for the all-zero identifier.
    support.addPlugInterfaceSupported(nullptr);
    const TUID zero = {};
    EXPECT_EQ(support.isPlugInterfaceSupported(zero), resultOk);
    EXPECT_EQ(support.removePlugInterfaceSupported(nullptr), true);
    EXPECT_EQ(support.isPlugInterfaceSupported(zero), resultFalse);
}
