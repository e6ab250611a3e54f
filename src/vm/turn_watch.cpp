#include "vm/turn_watch.h"

#include <chrono>
#include <thread>

#include "platform/cpu/process_barrier.h"

namespace vm {

bool TurnWatch::enableHolding()
{
    canHold_ = platform::enableProcessBarrier();
    return canHold_;
}

bool TurnWatch::hold()
{
    if (!canHold_)
        return false;
    held_.store(true, std::memory_order_relaxed);
    if (platform::processBarrier() && phase_.load(std::memory_order_acquire) == Phase::Program)
        return true;
    held_.store(false, std::memory_order_relaxed);
    return false;
}

// The thread was held as it left: it steps back into the program's code (it
// has run nothing else) and waits. The watchdog holds it for a moment to read
// the window's events, or for good while it ends the run: a short wait is
// spun away, a long one slept.
void TurnWatch::leaveProgramWhenReleased(Phase to)
{
    constexpr int spins = 1000;
    for (;;) {
        phase_.store(Phase::Program, std::memory_order_release);
        for (int spin = 0; held_.load(std::memory_order_acquire); ++spin) {
            if (spin < spins)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        phase_.store(to, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (!held_.load(std::memory_order_relaxed))
            return;
    }
}

}  // namespace vm
