// IStreamAttributes: what a host tells about a state stream.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne::Mox {

extern const TUID IStreamAttributes_iid;

class IAttributeList;

class IStreamAttributes : public FUnknown {
public:
    // 4: the name of the file behind the stream into a 128-unit buffer.
    virtual ResultCode getFileName(String128 name) = 0;
    // 5: owned by the stream; no reference is added; may be null.
    virtual IAttributeList* getAttributes() = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
