/*
 * Builds the commands' state, binds its outside effects to the host and hands ownership to the
 * caller.
 */
#include "builtins/value_state.h"

#include "platform/os/host_clock.h"
#include "platform/os/registry_file.h"
#include "platform/os/session_manager.h"

namespace builtins {

std::unique_ptr<ValueState> createValueState(bool headless)
{
    auto state = std::make_unique<ValueState>();
    state->system.registryPath = platform::registryFilePath();
    // Only this choice depends on `headless`; a headless run still gets the real registry path and
    // sleep.
    state->system.session = headless ? platform::createReportingSessionManager()
                                               : platform::createLogindSessionManager();
    state->system.sleep = platform::sleepMilliseconds;
    return state;
}

}  // namespace builtins
