// The main loop of a run: window events first, one virtual-machine turn when
// no event waits and the program may run, a blocking wait when it may not.
#pragma once

#include "runtime/runtime.h"

namespace runtime {

class InputScript;

// Runs until the window is closed (by the user, the exit key, the program's
// end or the frame limit of the test contract); tears the runtime down.
// Scripted events, when given, are handled like the window's own.
void runMessageLoop(Runtime& rt, InputScript* script = nullptr);

// Destroys what exists, in creation order; callable any number of times.
void teardown(Runtime& rt);

// Stores the window's client area in screen coordinates.
void updateClientRect(Runtime& rt);

}  // namespace runtime
