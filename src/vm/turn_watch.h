// Where the window's thread is during a run, published for the watchdog that
// must be able to end a program stuck in its own code.
//
// The thread is in the message loop, in the program's code (VM instructions
// and native chunks) or in the host (command handlers, external functions,
// message boxes). Only while it is in the program's code may the watchdog hold
// it: that code never touches the window layer or the subsystems, so the
// watchdog may then read the desktop's events or write out the program's files
// itself. A thread leaving the program's code waits while it is held.
//
// Commands are the VM's hottest way out, so the window's thread pays no locked
// instruction for it: it stores its new phase and then looks at the hold flag,
// ordered by a compiler barrier only. The watchdog sets the flag and makes the
// whole process pass a memory barrier before it looks at the phase, which
// completes the fence: either it sees the thread gone from the program's code,
// or the thread sees the flag.
#pragma once

#include <atomic>
#include <cstdint>

namespace vm {

class TurnWatch {
public:
    enum class Phase : uint8_t { Loop, Program, Host };

    // --- The window's thread ---

    // A VM turn starts (from the message loop) and ends (back to it).
    void beginTurn()
    {
        turns_.store(turns_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        phase_.store(Phase::Program, std::memory_order_release);
    }
    void endTurn()
    {
        if (phase_.load(std::memory_order_relaxed) == Phase::Program)
            leaveProgram(Phase::Loop);
    }
    // From the program's code into the host; false (and nothing changes) when
    // the thread is already in the host or outside a turn.
    bool enterHost()
    {
        if (phase_.load(std::memory_order_relaxed) != Phase::Program)
            return false;
        leaveProgram(Phase::Host);
        return true;
    }
    void leaveHost() { phase_.store(Phase::Program, std::memory_order_release); }
    // enterHost for a caller that is in the program's code for certain.
    void leaveForHandler() { leaveProgram(Phase::Host); }
    // Around each native chunk; only the watchdog's message reads them.
    void enterNative() { markNative(); }
    void leaveNative() { markNative(); }
    // Whether the input script still holds a close event, published before each turn.
    void setScriptedClosePending(bool pending) { scriptedClose_.store(pending, std::memory_order_relaxed); }

    // --- The watchdog ---

    // Readies holding; false when the host cannot support it (hold then always fails).
    bool enableHolding();
    Phase phase() const { return phase_.load(std::memory_order_acquire); }
    // Counts turns begun, so that one long turn can be told from many short ones.
    uint64_t turns() const { return turns_.load(std::memory_order_relaxed); }
    // Odd while a native chunk runs; the same odd value twice, some time
    // apart, means one chunk ran all that time.
    uint64_t nativeMark() const { return nativeMarks_.load(std::memory_order_relaxed); }
    bool scriptedClosePending() const { return scriptedClose_.load(std::memory_order_relaxed); }
    // Holds the thread if it is in the program's code: until release() it
    // runs nothing but that code.
    bool hold();
    void release() { held_.store(false, std::memory_order_release); }
    bool holding() const { return held_.load(std::memory_order_relaxed); }

private:
    void leaveProgram(Phase to)
    {
        phase_.store(to, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);  // the watchdog's process barrier does the rest
        if (held_.load(std::memory_order_relaxed))
            leaveProgramWhenReleased(to);
    }
    void leaveProgramWhenReleased(Phase to);
    // One writer: a plain increment, no locked instruction.
    void markNative()
    {
        nativeMarks_.store(nativeMarks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    std::atomic<Phase> phase_{Phase::Loop};
    std::atomic<bool> held_{false};
    std::atomic<uint64_t> turns_{0};
    std::atomic<uint64_t> nativeMarks_{0};
    std::atomic<bool> scriptedClose_{false};
    bool canHold_ = false;
};

// A command handler called by the VM: always from the program's code, so
// the way out costs two stores and a load.
class HandlerCall {
public:
    explicit HandlerCall(TurnWatch& watch) : watch_(watch) { watch.leaveForHandler(); }
    ~HandlerCall() { watch_.leaveHost(); }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;

private:
    TurnWatch& watch_;
};

// Any other host section (an external function, a message box): nothing
// when the thread is already in the host or outside a turn.
class HostSection {
public:
    explicit HostSection(TurnWatch& watch) : watch_(watch), entered_(watch.enterHost()) {}
    ~HostSection()
    {
        if (entered_)
            watch_.leaveHost();
    }
    HostSection(const HostSection&) = delete;
    HostSection& operator=(const HostSection&) = delete;

private:
    TurnWatch& watch_;
    bool entered_;
};

}  // namespace vm
