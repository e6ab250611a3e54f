#include "app/message_loop.h"

#include "builtins/text_input.h"
#include "input/input_system.h"
#include "platform/os/host_clock.h"
#include "platform/os/process.h"
#include "app/input_script.h"
#include "app/player_keys.h"
#include "vm/vm_context.h"

namespace app {

namespace {

constexpr int exitError = 2;
// The virtual clock's steps, in 1/60 ms: a frame at 60 Hz, and 1 ms for a
// turn that presented none, so that loops waiting for time end.
constexpr uint64_t frameSixtieths = 1000;
constexpr uint64_t turnSixtieths = 60;

// A scripted event. Keys reach the window's input method as the desktop's
// do; what a script has the input method say is said by it, as it says its
// own, and reaches the program as its messages do, before the script's next
// event.
template <class Handle>
bool handleScripted(platform::Window& window, const platform::WindowEvent& ev, Handle& handle)
{
    if (ev.type == platform::WindowEventType::KeyDown || ev.type == platform::WindowEventType::KeyUp) {
        platform::WindowEvent key = ev;
        window.routeScriptedKey(key);
        return handle(key);
    }
    platform::InputMethod* ime = window.inputMethod();
    if (ev.type != platform::WindowEventType::InputMethodMessage || ime == nullptr)
        return handle(ev);
    ime->post(ev.ime);
    platform::WindowEvent said = ev;
    while (ime->takeMessage(said.ime))
        if (!handle(said))
            return false;
    return true;
}

}  // namespace

void runMessageLoop(Player& rt, InputScript* script)
{
    platform::Window& window = *rt.window;
    bool closePosted = false;
    auto postClose = [&] {
        if (!closePosted)
            window.postClose();
        closePosted = true;
    };
    PlayerKeys playerKeys;
    auto handle = [&](const platform::WindowEvent& ev) -> bool {
        switch (playerKeys.take(ev)) {
        case PlayerKeyAction::None: break;
        case PlayerKeyAction::Taken: return true;
        case PlayerKeyAction::ToggleFullScreen: window.toggleFullScreen(); return true;
        case PlayerKeyAction::Screenshot: rt.takeScreenshot(); return true;
        }
        rt.recorder.record(rt.state.frames.count(), ev);
        if (auto* input = rt.subsystems.find<input::InputSystem>())
            input::handleEvent(*input, ev);
        if (auto* text = rt.subsystems.find<builtins::TextInputState>())
            builtins::handleTextInputEvent(*text, ev);
        switch (ev.type) {
        case platform::WindowEventType::CloseRequested: return false;
        case platform::WindowEventType::Activated: rt.state.applicationActive = true; break;
        case platform::WindowEventType::Deactivated: rt.state.applicationActive = false; break;
        case platform::WindowEventType::Moved: rt.updateClientRect(); break;
        case platform::WindowEventType::KeyDown:
            if (ev.virtualKey != 0 && ev.virtualKey == rt.state.exitKey)
                postClose();
            break;
        default: break;
        }
        return true;
    };
    for (;;) {
        platform::WindowEvent ev;
        // Scripted events are due once their frame has been presented: before
        // the turn that follows it, as a key pressed during that frame is.
        if (script != nullptr && script->due(rt.state.frames.count())) {
            if (!handleScripted(window, script->take(), handle))
                break;
            continue;
        }
        if (window.pollEvent(ev)) {
            if (!handle(ev))
                break;
            continue;
        }
        bool mayRun = rt.state.backgroundMode != 0 || rt.state.applicationActive;
        if (mayRun && rt.vm && rt.vm->running() && !closePosted) {
            if (rt.config.maxFrames >= 0 && int64_t(rt.state.frames.count()) >= rt.config.maxFrames) {
                postClose();
                continue;
            }
            rt.turnWatch.setScriptedClosePending(script != nullptr && script->closePending());
            uint64_t framesBefore = rt.state.frames.count();
            bool running = rt.vm->runTurn();
            if (rt.deterministic) {
                uint64_t presented = rt.state.frames.count() - framesBefore;
                platform::advanceVirtualClock(presented != 0 ? presented * frameSixtieths : turnSixtieths);
            }
            if (!running) {
                if (rt.vm->endReason() == vm::EndReason::Error)
                    rt.exitStatus = exitError;
                rt.endProgram();
                postClose();
            }
            platform::yieldProcessor();
            continue;
        }
        // A program paused while the window is inactive presents no frames:
        // time passes for the script all the same, so its next event comes now.
        bool paused = !mayRun && rt.vm && rt.vm->running() && !closePosted;
        if (paused && script != nullptr && script->pending()) {
            if (!handleScripted(window, script->take(), handle))
                break;
            continue;
        }
        if (window.waitEvent(ev, -1) && !handle(ev))
            break;
    }
    rt.endProgram();
}

}  // namespace app
