// What the fuzz targets that drive a whole AUv3Wrapper share. The wrapper loads its plug-in through
// the wrapper tests' real module (tests/wrapper/modules), whose GetPluginFactory asks this program
// (testHostPluginFactory) for a factory of the mock plug-in hosted at that moment. The module is
// loaded once per process, from a host bundle that the first call makes the main bundle; the
// bundle's files are gone again when that call returns.
#pragma once

#include "testsupport/mockplugin.h"
#include "wrapper/auv3wrapper.h"

#include <memory>

namespace fuzzsupport {

// Loads the module from a host bundle whose "SupportedNumChannels" is channels, once per process;
// later calls change nothing. [main-thread]
void loadModule(const char* channels);

// The plug-in the module's factory makes from now on; null: the factory is null. [main-thread]
void hostPlugin(std::shared_ptr<testsupport::MockPlugin> plugin);

// A new wrapper around the hosted plug-in, as a host makes it; null when creation fails.
// [main-thread]
std::shared_ptr<Orvanne::Mox::AUv3Wrapper> makeWrapper();

// Runs the main queue's work and the timers that are due, as the main run loop does between
// host calls, so that nothing piles up from one input to the next. [main-thread]
void runMainThread();

} // namespace fuzzsupport
