// The player's entry: start-up, the message loop, teardown.
#pragma once

namespace runtime {

// Runs the player with the process's arguments; returns the exit status:
// 0 when the program ended normally or the window was closed, 2 when an
// error ended it, 1 for a usage mistake.
int runPlayer(int argc, char** argv);

}  // namespace runtime
