// The platform layer's foundation in one include: values, dictionaries, arrays, property lists,
// errors, the log, URLs, bundles and module loading, the main thread, run loop, timers, dispatch
// queues and change notifications.
#pragma once

#include "platform/cfbundle.h"
#include "platform/dispatch.h"
#include "platform/mactypes.h"
#include "platform/mainthread.h"
#include "platform/nsarray.h"
#include "platform/nsbundle.h"
#include "platform/nsdata.h"
#include "platform/nsdictionary.h"
#include "platform/nserror.h"
#include "platform/nslog.h"
#include "platform/nsobject.h"
#include "platform/nspropertylistserialization.h"
#include "platform/nsrunloop.h"
#include "platform/nstimer.h"
#include "platform/nsurl.h"
#include "platform/stringformat.h"
#include "platform/value.h"
