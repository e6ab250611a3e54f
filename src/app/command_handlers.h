// The one place that gathers every family's command handlers into the table
// the VM dispatches through.
#pragma once

#include "vm/command_binding.h"

namespace app {

// The handler for each command number (index = number): every family the
// player has, and a handler that ends the run for the commands it lacks.
const vm::CommandHandler* commandHandlers();
// False for the commands this player does not have yet.
bool commandAvailable(int number);

}  // namespace app
