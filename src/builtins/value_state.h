// State of the value and system commands that lives for the whole run: the
// random generator, the frame-rate record, the arrays programs made, and what
// the system commands reach outside the player.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "builtins/math_functions.h"
#include "builtins/system_queries.h"
#include "platform/cpu/guest_memory.h"
#include "platform/os/session_manager.h"
#include "vm/subsystem.h"

namespace builtins {

// What the system commands use outside the player, held so that tests can
// point it elsewhere.
struct SystemState {
    std::string registryPath;  // S@REGSET's file; empty when no home is known
    std::unique_ptr<platform::SessionManager> session;  // S@WINEXIT's requests
    std::function<void(uint32_t)> sleep;                // S@SLEEP's wait, in milliseconds
    bool portWarningGiven = false;  // S@OUTP says once that it cannot reach ports
};

struct ValueState : vm::Subsystem {
    RandomGenerator random;
    FrameRateRecord frameRate;
    // REDIM blocks not freed yet: REDIMFREE frees only these, so a stray
    // address can never free the player's own memory.
    std::unordered_set<platform::GuestAddr> arrays;
    SystemState system;
};

// The registry file of the user, logind for session requests, the real sleep.
std::unique_ptr<ValueState> createValueState(bool headless);

}  // namespace builtins
