// The handshake between the window's thread and the watchdog: the thread is
// never in the host while the watchdog holds it, though its side of the
// handshake takes no locked instruction.
#include "vm/turn_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(TurnWatch, TheHostAndAHoldNeverOverlap)
{
    vm::TurnWatch watch;
    if (!watch.enableHolding())
        GTEST_SKIP() << "the host offers no process-wide memory barrier";
    std::atomic<bool> inHost{false}, inHold{false}, done{false};
    std::atomic<int> overlaps{0};
    std::atomic<long> hostVisits{0}, holds{0};

    std::thread window([&] {
        watch.beginTurn();
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            for (int program = 0; program < 200; ++program)
                std::atomic_signal_fence(std::memory_order_seq_cst);  // the program's code
            vm::HostSection host(watch);
            inHost = true;
            if (inHold)
                ++overlaps;
            ++hostVisits;
            inHost = false;
        }
        watch.endTurn();
        done = true;
    });
    while (!done) {
        // Held without a pause, the thread would hardly ever get out (the
        // watchdog holds once per tick).
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (!watch.hold())
            continue;
        inHold = true;
        for (int look = 0; look < 20000; ++look)  // a hold lasts a while: reading the window's events
            if (inHost)
                ++overlaps;
        ++holds;
        inHold = false;
        watch.release();
    }
    window.join();
    EXPECT_EQ(overlaps, 0) << hostVisits << " visits, " << holds << " holds";
    EXPECT_GT(hostVisits, 100);
    EXPECT_GT(holds, 10);
    EXPECT_EQ(watch.phase(), vm::TurnWatch::Phase::Loop);
}
