// Result codes of every interface operation.
#pragma once

#include "orvanne/types.h"

namespace Orvanne {

inline constexpr ResultCode resultNoInterface = -1;     // queryInterface does not know the identifier
inline constexpr ResultCode resultOk = 0;               // success; also "yes"
inline constexpr ResultCode resultFalse = 1;            // "no", or nothing done
inline constexpr ResultCode resultInvalidArgument = 2;  // an argument is null or out of range
inline constexpr ResultCode resultNotImplemented = 3;   // the object does not implement the operation
inline constexpr ResultCode resultInternalError = 4;    // failed inside the object

} // namespace Orvanne
