// The desktop's input method over the IBus protocol (served by ibus-daemon,
// and by Fcitx 5's IBus front end): an input context of the player's own
// whose preedit, lookup table and committed text come back as the player's
// input-method messages, so the desktop never draws its composition or
// candidate windows over the game.
#pragma once

#include <memory>
#include <string>

#include "platform/window/input_method.h"

namespace platform {

// The IBus bus to use: IBUS_ADDRESS, else (unless `explicitOnly`) the
// address the desktop's daemon wrote for this user and display; "" when none
// is known.
std::string findIbusAddress(bool explicitOnly = false);

// An input method talking to the IBus bus at `address`; null when the bus
// cannot be reached or refuses an input context.
std::unique_ptr<InputMethod> createIbusInputMethod(const std::string& address);

}  // namespace platform
