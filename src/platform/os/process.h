// The player's own process: where its executable is, and its share of the
// processor.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running executable; empty when the host does not say.
std::string ownExecutablePath();

// Gives the processor up for a moment: other runnable threads go first.
void yieldProcessor();

}  // namespace platform
