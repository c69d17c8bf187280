// Generic object interfaces of the component model that this system names but never calls.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne {

extern const TUID ICloneable_iid;
extern const TUID IDependent_iid;
extern const TUID IUpdateHandler_iid;

// An object that can make a copy of itself.
class ICloneable : public FUnknown {
public:
    // 4: a new object holding one reference for the caller, or null.
    virtual FUnknown* clone() = 0;

    static const FUID iid;
};

// An object told when another object it depends on changes.
class IDependent : public FUnknown {
public:
    // 4
    virtual void update(FUnknown* changedUnknown, int32 message) = 0;

    static const FUID iid;
};

// Registers dependents and delivers change messages to them.
class IUpdateHandler : public FUnknown {
public:
    // 4
    virtual ResultCode addDependent(FUnknown* object, IDependent* dependent) = 0;
    // 5
    virtual ResultCode removeDependent(FUnknown* object, IDependent* dependent) = 0;
    // 6
    virtual ResultCode triggerUpdates(FUnknown* object, int32 message) = 0;
    // 7
    virtual ResultCode deferUpdates(FUnknown* object, int32 message) = 0;

    static const FUID iid;
};

} // namespace Orvanne
