// The key combinations the player keeps for itself: Alt+Enter toggles full
// screen, Alt+S writes a screenshot. The program sees neither the Enter or S
// press nor its release (Alt itself is the program's, as any key).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/window.h"

namespace app {

enum class PlayerKeyAction {
    None,              // the event is the program's
    Taken,             // the player's (a repeat or release of its key): dropped
    ToggleFullScreen,  // Alt+Enter, Alt+Keypad Enter
    Screenshot,        // Alt+S
};

class PlayerKeys {
public:
    // What the player does with `event`; anything but None keeps it from the program.
    PlayerKeyAction take(const platform::WindowEvent& event);

private:
    bool leftAlt_ = false, rightAlt_ = false;
    std::vector<uint32_t> taken_;  // keys pressed as the player's, until released
};

}  // namespace app
