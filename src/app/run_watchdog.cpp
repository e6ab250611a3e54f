#include "app/run_watchdog.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <optional>

#include "builtins/file_table.h"
#include "platform/os/host_clock.h"
#include "platform/os/stop_signals.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;
using Phase = vm::TurnWatch::Phase;

constexpr int tickMs = 50;
// A turn that has run this long in the program's code may be stuck: only then
// is the window's queue read from here, so normal runs never share it. For the
// input script's close, which would otherwise come before its frame, the
// window's thread must also have used that much processor time in the turn: a
// turn slowed down by a busy machine is not taken for a stuck one.
constexpr auto stuckAfter = std::chrono::milliseconds(400);
// How long a close request waits for the window's thread in the program's
// code, and in a command (a device being set up on a busy host, a box
// waiting for its user) or an external function.
constexpr auto closeGrace = std::chrono::milliseconds(500);
constexpr auto hostGrace = std::chrono::seconds(3);
// How long an abandoning watchdog waits for the thread to leave a command, so
// that the program's files can be written out.
constexpr int holdAttempts = 20;
constexpr auto holdRetry = std::chrono::milliseconds(5);
constexpr int exitAsClosed = 0;

// `oneChunk`: the same native chunk has run since the last tick.
const char* whereStuck(Phase phase, bool oneChunk)
{
    switch (phase) {
    case Phase::Program: return oneChunk ? "stuck in native code" : "stuck in a loop that never yields";
    case Phase::Host: return "stuck in a command or an external function";
    case Phase::Loop: break;
    }
    return "not running";
}

}  // namespace

struct RunWatchdog::Quit {
    const char* cause;
    Clock::time_point at;
};

RunWatchdog::RunWatchdog(Player& rt) : rt_(rt), programThread_(platform::ThreadCpuClock::ofCallingThread())
{
    // Without it a stuck program is still abandoned, but its window's events
    // cannot be read for it and its files are not written out.
    rt_.turnWatch.enableHolding();
    thread_ = std::thread([this] { watch(); });
}

RunWatchdog::~RunWatchdog()
{
    stopping_.store(true);
    platform::wakeStopSignalWaiter();
    thread_.join();
}

void RunWatchdog::watch()
{
    vm::TurnWatch& turn = rt_.turnWatch;
    std::optional<Quit> quit;
    uint64_t watchedTurn = 0;
    Clock::time_point turnSeen = Clock::now();    // when this turn was first seen
    Clock::time_point programSeen = turnSeen;     // when it was last seen in the program's code
    int64_t turnCpuSeen = programThread_.nanoseconds();  // the window's thread's time then
    for (;;) {
        int signal = platform::waitForStopSignal(tickMs);
        if (stopping_.load())
            return;
        Clock::time_point now = Clock::now();
        if (signal != 0) {
            // A second request means the user will not wait for the first.
            if (quit)
                abandon("at", signal == SIGINT ? "a second SIGINT" : "a second SIGTERM", true);
            quit = Quit{platform::stopSignalName(signal), now};
            rt_.window->postClose();
        }
        Phase phase = turn.phase();
        uint64_t turns = turn.turns();
        uint64_t nativeMark = turn.nativeMark();
        oneChunk_ = nativeMark % 2 == 1 && nativeMark == lastNativeMark_;
        lastNativeMark_ = nativeMark;
        if (phase == Phase::Loop || turns != watchedTurn) {
            watchedTurn = turns;
            turnSeen = programSeen = now;
            turnCpuSeen = programThread_.nanoseconds();
            continue;
        }
        if (phase == Phase::Program)
            programSeen = now;
        if (!quit && phase == Phase::Program && now - turnSeen >= stuckAfter) {
            // A stuck program presents no frames: the script's time passes
            // all the same, as for a paused program, so its close comes now.
            if (turn.scriptedClosePending()) {
                if (usedProcessorFor(turnCpuSeen, stuckAfter)) {
                    quit = Quit{"the input script's close", now};
                    rt_.window->postClose();
                }
            } else if (turn.hold()) {
                bool closing = rt_.window->closeRequestWaiting();
                turn.release();
                if (closing)
                    quit = Quit{"the window's close request", now};
            }
        }
        if (quit && now - quit->at >= closeGrace && now - turnSeen >= closeGrace) {
            if (phase == Phase::Program)
                abandon("0.5 s after", quit->cause, false);
            else if (now - std::max(programSeen, quit->at) >= hostGrace)
                abandon("3 s after", quit->cause, false);
        }
    }
}

bool RunWatchdog::usedProcessorFor(int64_t since, std::chrono::milliseconds span) const
{
    int64_t now = programThread_.nanoseconds();
    // A host that cannot tell leaves the wall clock to decide.
    if (since < 0 || now < 0)
        return true;
    return now - since >= std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
}

void RunWatchdog::abandon(const char* when, const char* cause, bool betweenTurnsToo)
{
    vm::TurnWatch& turn = rt_.turnWatch;
    bool held = false;
    for (int i = 0; i < holdAttempts && turn.phase() != Phase::Loop && !(held = turn.hold()); ++i)
        std::this_thread::sleep_for(holdRetry);
    Phase seen = held ? Phase::Program : turn.phase();
    if (seen == Phase::Loop && !betweenTurnsToo)
        return;  // back in the message loop just now: it takes the close itself
    // Held, the thread cannot be inside a file command: what the program
    // wrote is still buffered in its streams and is written out here.
    builtins::FileTable* files = rt_.subsystems.find<builtins::FileTable>();
    if (held && files != nullptr)
        builtins::flushOpenFiles(*files);
    char line[256];
    if (seen == Phase::Loop)
        std::snprintf(line, sizeof line, "vindara: ended at once %s %s\n", when, cause);
    else
        std::snprintf(line, sizeof line, "vindara: abandoned the program, %s, %s %s (%s)\n",
                      whereStuck(seen, oneChunk_), when, cause,
                      held ? "its open files were written out" : "its open files may have lost what they buffered");
    platform::writeStandardError(line);
    platform::endProcessNow(exitAsClosed);
}

}  // namespace app
