// A module for the bundle-loading tests: one exported function with a known answer.

extern "C" __attribute__((visibility("default"))) int platformTestModuleAnswer() { return 42; }
