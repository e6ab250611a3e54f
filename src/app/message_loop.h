// The main loop of a run: window events first, one virtual-machine turn when
// no event waits and the program may run, a blocking wait when it may not.
#pragma once

#include "app/player.h"

namespace app {

class InputScript;

// Runs until the window is closed (by the user, the exit key, the program's
// end or the frame limit of the test contract); ends the program (Player::endProgram).
// Scripted events, when given, are handled like the window's own.
void runMessageLoop(Player& rt, InputScript* script = nullptr);

}  // namespace app
