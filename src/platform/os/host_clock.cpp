/*
 * Supplies the time since boot, calendar time, per-thread CPU time and sleeping, from the host's
 * clocks or from a virtual clock. Once the virtual clock is in use, the boot counter, the calendar
 * and sleeping all derive from one count of sixtieths of a millisecond, which moves only when it
 * is advanced. CPU time always comes from the host. The shared clock state has no lock, so it
 * relies on being switched on before other threads start.
 */
#include "platform/os/host_clock.h"

#include <cerrno>
#include <ctime>
#include <map>

#include <pthread.h>

namespace platform {

namespace {

// The virtual clock: set once before the run's threads start, then moved on
// by the window's thread alone.
struct VirtualClock {
    bool inUse = false;
    uint64_t sixtieths = 0;
    int nextId = 1;
    std::map<int, std::function<void(uint64_t)>> followers;
};
VirtualClock virtualClock;

constexpr uint32_t virtualBootMs = 1000000;           // the counter's value at the start
constexpr int64_t virtualEpochSeconds = 946684800;  // 2000-01-01 00:00:00 UTC

// Rounds down: 119 sixtieths are still 1 ms.
uint64_t virtualMs() { return virtualClock.sixtieths / 60; }

}  // namespace

void useVirtualClock() { virtualClock.inUse = true; }
bool virtualClockInUse() { return virtualClock.inUse; }
uint64_t virtualClockNow() { return virtualClock.sixtieths; }

// The count moves first, so followers receive the new total, not the step, in order of id. A
// follower must not unfollow itself during the call, as that would erase the entry the loop stands
// on.
void advanceVirtualClock(uint64_t sixtiethsOfMs)
{
    virtualClock.sixtieths += sixtiethsOfMs;
    for (auto& [id, follower] : virtualClock.followers)
        follower(virtualClock.sixtieths);
}

// Ids start at 1 and count up, so an id is not handed out again after its follower leaves.
int followVirtualClock(std::function<void(uint64_t)> follower)
{
    int id = virtualClock.nextId++;
    virtualClock.followers[id] = std::move(follower);
    return id;
}

void unfollowVirtualClock(int id) { virtualClock.followers.erase(id); }

uint32_t millisecondsSinceBoot()
{
    if (virtualClock.inUse)
        return uint32_t(virtualBootMs + virtualMs());
    timespec ts{};
    // The boot clock keeps counting while the machine sleeps, like the
    // counter it stands in for; the monotonic clock is the fallback.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the counter wraps to 0 after about 49.7 days; unsigned differences
    // stay right across one wrap.
    return uint32_t(ms);
}

static_assert(sizeof(clockid_t) <= sizeof(int32_t), "a thread's clock id is kept in 32 bits");

// Must run on the thread to be measured; the stored id can then be read from another thread.
ThreadCpuClock ThreadCpuClock::ofCallingThread()
{
    ThreadCpuClock clock;
    clockid_t id{};
    if (pthread_getcpuclockid(pthread_self(), &id) == 0) {
        clock.id_ = int32_t(id);
        clock.valid_ = true;
    }
    return clock;
}

int64_t ThreadCpuClock::nanoseconds() const
{
    timespec ts{};
    if (!valid_ || clock_gettime(clockid_t(id_), &ts) != 0)
        return -1;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t calendarSeconds()
{
    if (virtualClock.inUse)
        return virtualEpochSeconds + int64_t(virtualMs() / 1000);
    return int64_t(std::time(nullptr));
}

CalendarTime calendarTimeAt(int64_t unixSeconds, int32_t millisecond, bool local)
{
    std::time_t t = std::time_t(unixSeconds);
    std::tm parts{};
    bool ok = local ? localtime_r(&t, &parts) != nullptr : gmtime_r(&t, &parts) != nullptr;
    CalendarTime out;
    if (!ok)
        return out;
    // The C library counts years from 1900 and months from 0: January 2000 arrives as 100 and 0.
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.dayOfWeek = parts.tm_wday;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = millisecond;
    return out;
}

CalendarTime calendarNow(bool local)
{
    // `local` is ignored here, so the result does not depend on the host's time zone. At 1500
    // virtual ms this gives second 1 and millisecond 500.
    if (virtualClock.inUse)
        return calendarTimeAt(virtualEpochSeconds + int64_t(virtualMs() / 1000), int32_t(virtualMs() % 1000), false);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return calendarTimeAt(int64_t(ts.tv_sec), int32_t(ts.tv_nsec / 1000000), local);
}

void sleepMilliseconds(uint32_t ms)
{
    if (virtualClock.inUse) {
        // Returns at once, having moved the clock on. Widening before the multiplication matters:
        // above 71582788 ms the product no longer fits 32 bits.
        advanceVirtualClock(uint64_t(ms) * 60);
        return;
    }
    timespec left{time_t(ms / 1000u), long(ms % 1000u) * 1000000L};
    // A signal cuts the sleep short and leaves the remaining time in `left`, so the loop sleeps
    // only the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
