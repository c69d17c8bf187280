// Identifiers of the editor view interfaces. Chosen once; never change them: plug-ins are built against them.
//
// The static iid members of this unit are filled while the program loads, before any default-
// priority initialiser runs, in the order moxinitiids, commoniids, coreiids (init priorities
// 1001, 1002, 1003).
#include "orvanne/bstream.h"
#include "orvanne/coreobjects.h"
#include "orvanne/funknown.h"
#include "orvanne/pluginbase.h"
#include "orvanne/plugview.h"
#include "orvanne/mox/interfaces.h"

namespace Orvanne {
const TUID IPlugView_iid = {0xA4, 0x0B, 0xEC, 0xE4, 0x7D, 0xA4, 0xAD, 0x2B, 0x20, 0x8C, 0x7D, 0xF6, 0x28, 0x66, 0x66, 0x9A};
const FUID IPlugView::iid __attribute__((init_priority(1002))) (IPlugView_iid);
} // namespace Orvanne

namespace Orvanne {
const TUID IPlugFrame_iid = {0xE1, 0x1F, 0x37, 0xAD, 0x56, 0x7A, 0x5E, 0x37, 0x13, 0x71, 0x71, 0x06, 0x7B, 0x80, 0x35, 0xBA};
const FUID IPlugFrame::iid __attribute__((init_priority(1002))) (IPlugFrame_iid);
} // namespace Orvanne

namespace Orvanne {
const TUID IPlugViewContentScaleSupport_iid = {0xA3, 0x03, 0x9E, 0x6A, 0x90, 0x42, 0x8C, 0x16, 0x3A, 0x78, 0xA9, 0x26, 0xE5, 0xAF, 0x80, 0x86};
const FUID IPlugViewContentScaleSupport::iid __attribute__((init_priority(1002))) (IPlugViewContentScaleSupport_iid);
} // namespace Orvanne
