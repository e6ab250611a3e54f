// The host's clocks and calendar, and sleeping: what the player's millisecond
// counter, dates and pauses are read from.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since the host started, suspended time included, cut to 32
// bits: it wraps after about 49.7 days, as the counter programs expect does.
uint32_t millisecondsSinceBoot();

// Seconds since 1970-01-01 UTC.
int64_t calendarSeconds();

// A moment broken down into calendar fields.
struct CalendarTime {
    int32_t year = 0;         // e.g. 2024
    int32_t month = 0;        // 1..12
    int32_t dayOfWeek = 0;    // 0 = Sunday
    int32_t day = 0;          // 1..31
    int32_t hour = 0;         // 0..23
    int32_t minute = 0;       // 0..59
    int32_t second = 0;       // 0..59 (60 only in a leap second)
    int32_t millisecond = 0;  // 0..999
};

// The present moment, in the host's local time zone or in UTC.
CalendarTime calendarNow(bool local);

// A given moment (seconds since 1970 UTC plus milliseconds), local or UTC.
CalendarTime calendarTimeAt(int64_t unixSeconds, int32_t millisecond, bool local);

// The processor time one thread has used. A busy host slows it down with
// the thread, where the wall clock runs on.
class ThreadCpuClock {
public:
    // The clock of the calling thread.
    static ThreadCpuClock ofCallingThread();
    // Nanoseconds used so far; -1 when the host cannot tell.
    int64_t nanoseconds() const;

private:
    int32_t id_ = 0;
    bool valid_ = false;
};

// Blocks the calling thread for `ms` milliseconds (interruptions resume the wait).
// On the virtual clock it moves that clock on instead.
void sleepMilliseconds(uint32_t ms);

// Deterministic runs: from this call on, the millisecond counter, the
// calendar and sleeping follow a virtual clock that moves only when told,
// from a fixed start (2000-01-01 00:00 UTC; local time is UTC there). Call it
// before any other thread reads the clock.
void useVirtualClock();
bool virtualClockInUse();
// The virtual time since its start, in 1/60 ms.
uint64_t virtualClockNow();
// Moves the virtual clock on by `sixtiethsOfMs` (a 60 Hz frame is 1000) and
// then calls every follower, on the calling thread, with the new time.
void advanceVirtualClock(uint64_t sixtiethsOfMs);
// A follower gets the virtual time since its start, in 1/60 ms; the id
// returned removes it. Followers are added, called and removed on one thread.
int followVirtualClock(std::function<void(uint64_t sixtiethsOfMs)> follower);
void unfollowVirtualClock(int id);

}  // namespace platform
