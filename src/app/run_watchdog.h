// The run's watchdog: a thread beside the window's that keeps the player
// stoppable when the program is not. Ctrl+C and SIGTERM become the window's
// ordinary close request; a program stuck in one turn of its own code has the
// desktop's close request (or the input script's) read for it; and a close the
// window's thread does not come back for within half a second (three seconds
// when it is inside a command) abandons the run: the program's open files are
// written out, one line on standard error says why, and the player ends with
// the status a closed window gives.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/os/host_clock.h"
#include "app/player.h"

namespace app {

class RunWatchdog {
public:
    // Watches `rt`, whose window must outlive the watchdog. Stop signals
    // must already be caught (platform::catchStopSignals).
    // Made on the window's thread, whose processor time it reads.
    explicit RunWatchdog(Player& rt);
    // Stops the thread; the run's teardown may go on unwatched.
    ~RunWatchdog();
    RunWatchdog(const RunWatchdog&) = delete;
    RunWatchdog& operator=(const RunWatchdog&) = delete;

private:
    struct Quit;
    void watch();
    // Ends the run (does not return), unless the window's thread has come
    // back to the message loop and `betweenTurnsToo` is false.
    void abandon(const char* when, const char* cause, bool betweenTurnsToo);
    // Whether the window's thread has used `span` of processor time since it had used `since` ns.
    bool usedProcessorFor(int64_t since, std::chrono::milliseconds span) const;

    Player& rt_;
    platform::ThreadCpuClock programThread_;
    std::atomic<bool> stopping_{false};
    uint64_t lastNativeMark_ = 0;
    bool oneChunk_ = false;  // one native chunk has run since the last tick
    std::thread thread_;
};

}  // namespace app
