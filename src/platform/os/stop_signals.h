// The terminal's and the session's stop requests (Ctrl+C, SIGTERM), taken by
// the player itself instead of the window toolkit: a toolkit only queues them
// as a quit event, which a program stuck in its own code never lets the window
// read. The player's watchdog waits for them here and decides.
#pragma once

#include <string_view>

namespace platform {

// From now on SIGINT and SIGTERM only queue a stop request for
// waitForStopSignal. Call before the window toolkit starts. False when the
// process refuses (the signals then keep what they did).
bool catchStopSignals();

// Gives the signals back what they did before catchStopSignals.
void releaseStopSignals();

// Waits up to timeoutMs for the next stop request: its signal number, or 0
// after the time-out or a wakeStopSignalWaiter.
int waitForStopSignal(int timeoutMs);

// Makes a waiting (or the next) waitForStopSignal return 0 at once.
void wakeStopSignalWaiter();

// Name of a stop signal for messages ("SIGINT"); "a signal" for others.
const char* stopSignalName(int signal);

// Writes `text` to standard error at once, bypassing stdio, whose lock a
// stuck thread may hold.
void writeStandardError(std::string_view text);

// Ends the process with `status` without destructors or exit handlers, for a
// run whose other threads still hold the program's state.
[[noreturn]] void endProcessNow(int status);

}  // namespace platform
