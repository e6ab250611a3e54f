/*
 * Alt's state is followed here from key events, and a key pressed with it held is put on a list of
 * withheld keys. A press of S with Alt down yields Screenshot, its repeats yield Taken, and its
 * release yields Taken and ends the withholding.
 */
#include "app/player_keys.h"

#include <algorithm>

namespace app {

namespace {
// USB usage codes.
constexpr uint32_t keyS = 22;
constexpr uint32_t keyReturn = 40;
constexpr uint32_t keyKeypadEnter = 88;
constexpr uint32_t keyLeftAlt = 226;
constexpr uint32_t keyRightAlt = 230;
}  // namespace

PlayerKeyAction PlayerKeys::take(const platform::WindowEvent& event)
{
    using platform::WindowEventType;
    if (event.type == WindowEventType::Deactivated) {
        // Alt released in another window never comes back to this one.
        leftAlt_ = rightAlt_ = false;
        return PlayerKeyAction::None;
    }
    if (event.type != WindowEventType::KeyDown && event.type != WindowEventType::KeyUp)
        return PlayerKeyAction::None;
    bool down = event.type == WindowEventType::KeyDown;
    if (event.scancode == keyLeftAlt)
        leftAlt_ = down;
    if (event.scancode == keyRightAlt)
        rightAlt_ = down;
    // Looked up before Alt is tested: if Alt goes up first, the release of S or Enter must still
    // be withheld, or the program would see a release without its press.
    auto held = std::find(taken_.begin(), taken_.end(), event.scancode);
    if (held != taken_.end()) {
        if (!down)
            taken_.erase(held);
        return PlayerKeyAction::Taken;
    }
    if (!down || !(leftAlt_ || rightAlt_))
        return PlayerKeyAction::None;
    PlayerKeyAction action = PlayerKeyAction::None;
    if (event.scancode == keyReturn || event.scancode == keyKeypadEnter)
        action = PlayerKeyAction::ToggleFullScreen;
    else if (event.scancode == keyS)
        action = PlayerKeyAction::Screenshot;
    if (action != PlayerKeyAction::None)
        taken_.push_back(event.scancode);
    return action;
}

}  // namespace app
