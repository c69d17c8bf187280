// Ready configurations of common plug-ins, to use as they are or to change in a test.
//
// Stereo effect ("Mock Stereo Effect"): one stereo audio input "Stereo In", one stereo output
// "Stereo Out", separate controller connected through IConnectionPoint, IEditController2 and
// IUnitInfo. Units: root (0), 1 "Main" (owner of program list 100), 2 "Filter" (parent 1).
// Parameters, in order:
//   100 "Gain"     unit 1, automatable, default 0.5, unit label "dB"
//   101 "Cutoff"   unit 2, automatable, default 1.0, unit label "Hz"
//   102 "Bypass"   root, automatable | bypass, 1 step, default 0
//   500 "Program"  unit 1, program change | list, 2 steps, default 0
// Program list 100 "Factory": "Init", "Warm", "Bright". unitForChannel answers unit 1 for every
// channel of event input bus 0. Component state "CSTATE", controller state "ESTATE". Editor view
// 600 x 400 for "NSView".
//
// Instrument ("Mock Instrument"): no audio input, one stereo output "Main Out", one event input
// "Events" (16 channels). Parameters 200 "Volume", 201 "Pitch Bend" (default 0.5), 202 "Mod Wheel"
// (all root, automatable). IMidiMapping: pitch bend (129) -> 201 and control change 1 -> 202 on
// every channel of bus 0. Note expression: volume (0..1), tuning (-120..120), brightness (0..1);
// physical UI mapping X -> tuning, Y -> brightness, pressure -> volume.
//
// Single object: the stereo effect as one object that is component and controller (one class).
#pragma once

#include "testsupport/mockconfig.h"

namespace testsupport {

// Class identifiers of the presets.
extern const FUID stereoEffectComponentClass;
extern const FUID stereoEffectControllerClass;
extern const FUID instrumentComponentClass;
extern const FUID instrumentControllerClass;

PluginConfig stereoEffectConfig();
PluginConfig instrumentConfig();
PluginConfig singleObjectConfig();

// A processBlock callback that copies each input channel to the output channel of the same bus
// and index (32-bit samples), leaving outputs without an input as they are. Render-safe.
ProcessCallback passThrough();

} // namespace testsupport
