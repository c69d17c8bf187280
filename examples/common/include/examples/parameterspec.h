// ParameterSpec: one row of an example controller's parameter table, and its ParameterInfo.
#pragma once

#include "orvanne/mox/editcontroller.h"

namespace Orvanne::Examples {

struct ParameterSpec {
    Mox::ParameterId id;
    const char* title;
    const char* shortTitle;
    const char* unitLabel;
    int32 stepCount;          // 0: continuous
    Mox::ParamValue defaultValue;
    int32 unitId;             // 0: the root unit
    int32 flags;              // Mox::ParameterInfo::Flags
};

// Fills info (every other byte zero); texts longer than a field are cut at a character. [any-thread]
void describe(const ParameterSpec& spec, Mox::ParameterInfo& info);

// Copies UTF-8 text into a 128-unit buffer, cut at a whole character; false when it was cut or
// malformed (the buffer then holds what fitted). [any-thread]
bool copyText(const char* utf8, char16_t* destination, int32 capacity = 128);

} // namespace Orvanne::Examples
