// What mox3-host --list prints: every registered audio component and where it came from.
#pragma once

#include "platform/audiounitextensions.h"

#include <ostream>
#include <string>

namespace Orvanne::Mox {

// "65793 (1.1.1)": the number and its major (16 bits), minor and bug-fix (8 bits each) parts.
std::string componentVersionText(std::uint32_t version);

// Registers the installed extensions (the standard folders) and prints every component of the
// registry: codes, version, name and origin (the extension bundle and its folder's kind, or "this
// program"), then the folders searched. [main-thread]
void printComponentList(std::ostream& out);

} // namespace Orvanne::Mox
