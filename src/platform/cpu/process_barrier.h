// The heavy half of an asymmetric fence: one thread makes every thread of
// the process pass a full memory barrier, so that the others may order their
// side of a handshake with a compiler barrier alone and pay nothing on their
// hot paths.
#pragma once

namespace platform {

// Readies the process for processBarrier; false when the host offers no such
// barrier (the handshake must then not be used).
bool enableProcessBarrier();

// Returns once every thread of the process has passed a full memory barrier
// (running threads at once, the others at their next switch); false when it
// could not. Only after enableProcessBarrier returned true.
bool processBarrier();

}  // namespace platform
