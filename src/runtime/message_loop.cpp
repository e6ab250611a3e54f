/*
 * Drives a run from its window events to its close, and sets the order in which the run is taken
 * apart. Ending the program and ending the loop are separate steps: the first only posts a close
 * request, and the loop leaves when a close request arrives as an event. Until then other window
 * events are still handled.
 */
#include "runtime/message_loop.h"

#include <unistd.h>

#include "graphics2d/graphics_system.h"
#include "runtime/subsystems.h"
#include "runtime/vm_context.h"

namespace runtime {

namespace {
constexpr int exitError = 2;
}

void teardown(Runtime& rt)
{
    // The last picture is taken while the subsystems still stand, because runPlayer writes the
    // screenshot after they are gone.
    rt.frames.captureLast();
    rt.vm.reset();
    destroySubsystems(rt);
}

void updateClientRect(Runtime& rt)
{
    if (rt.window != nullptr)
        rt.state.clientScreenRect = rt.window->clientScreenRect();
    // The drawing area's size follows the client area (mouse coordinates and
    // the presented frame's scale read it).
    if (rt.graphics != nullptr)
        graphics2d::updateDrawingArea(*rt.graphics);
}

void runMessageLoop(Runtime& rt)
{
    platform::Window& window = *rt.window;
    bool closePosted = false;
    auto postClose = [&] {
        if (!closePosted)
            window.postClose();
        closePosted = true;
    };
    auto handle = [&](const platform::WindowEvent& ev) -> bool {
        switch (ev.type) {
        case platform::WindowEventType::CloseRequested: return false;
        case platform::WindowEventType::Activated: rt.state.applicationActive = true; break;
        case platform::WindowEventType::Deactivated: rt.state.applicationActive = false; break;
        case platform::WindowEventType::Moved: updateClientRect(rt); break;
        case platform::WindowEventType::KeyDown:
            // The zero test keeps an event without a key code from matching an exit key of 0.
            if (ev.virtualKey != 0 && ev.virtualKey == rt.state.exitKey)
                postClose();
            break;
        default: break;
        }
        return true;
    };
    for (;;) {
        platform::WindowEvent ev;
        if (window.pollEvent(ev)) {
            if (!handle(ev))
                break;
            continue;
        }
        bool mayRun = rt.state.backgroundMode != 0 || rt.state.applicationActive;
        if (mayRun && rt.vm && rt.vm->running() && !closePosted) {
            // A negative maxFrames means no limit; 0 closes before the first turn.
            if (rt.config.maxFrames >= 0 && int64_t(rt.frames.count()) >= rt.config.maxFrames) {
                postClose();
                continue;
            }
            if (!rt.vm->runTurn()) {
                if (rt.vm->endReason() == EndReason::Error)
                    rt.exitStatus = exitError;
                // Leaves rt.vm null, so later passes skip the turn and wait for the posted close.
                teardown(rt);
                postClose();
            }
            usleep(0);
            continue;
        }
        if (window.waitEvent(ev, -1) && !handle(ev))
            break;
    }
    teardown(rt);
}

}  // namespace runtime
