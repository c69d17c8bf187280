// What the host offers a plug-in: its context, messages, attribute lists and interface support.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne::Mox {

extern const TUID IHostApplication_iid;
extern const TUID IMessage_iid;
extern const TUID IAttributeList_iid;
extern const TUID IPlugInterfaceSupport_iid;

// An attribute identifier: a zero-terminated 8-bit text.
using AttrID = const char*;

// A map from identifiers to typed values. [any-thread, one at a time]
class IAttributeList : public FUnknown {
public:
    // 4
    virtual ResultCode setInt(AttrID id, int64 value) = 0;
    // 5
    virtual ResultCode getInt(AttrID id, int64& value) = 0;
    // 6
    virtual ResultCode setFloat(AttrID id, double value) = 0;
    // 7
    virtual ResultCode getFloat(AttrID id, double& value) = 0;
    // 8: text is zero-terminated UTF-16.
    virtual ResultCode setString(AttrID id, const char16_t* text) = 0;
    // 9: copies at most sizeInBytes bytes of the text and its terminator.
    virtual ResultCode getString(AttrID id, char16_t* text, uint32 sizeInBytes) = 0;
    // 10
    virtual ResultCode setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // 11: data points into the list's own storage until the entry is replaced.
    virtual ResultCode getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    static const FUID iid;
};

// A message with a text identifier and attributes. [any-thread, one at a time]
class IMessage : public FUnknown {
public:
    // 4: null when none was set.
    virtual const char* getMessageID() = 0;
    // 5: stores a copy; null clears it.
    virtual void setMessageID(const char* id) = 0;
    // 6: owned by the message; no reference is added.
    virtual IAttributeList* getAttributes() = 0;

    static const FUID iid;
};

// The host context handed to IPluginBase::startUp. [any-thread]
class IHostApplication : public FUnknown {
public:
    // 4: the host's name into a 128-unit buffer.
    virtual ResultCode getName(String128 name) = 0;
    // 5: creates a host object (IMessage, IAttributeList) with one reference for the caller.
    virtual ResultCode createInstance(const TUID classId, const TUID iid, void** obj) = 0;

    static const FUID iid;
};

// Which plug-in interfaces the host uses. [any-thread]
class IPlugInterfaceSupport : public FUnknown {
public:
    // 4: resultOk when supported, else resultFalse.
    virtual ResultCode isPlugInterfaceSupported(const TUID iid) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
