// Names the host gives to its user and to itself.
#pragma once

#include <string>

namespace platform {

// The name of the user the player runs as (UTF-8): from the user database,
// else $USER or $LOGNAME; empty when none is known.
std::string hostUserName();

// The machine's host name (UTF-8), as the host reports it; empty when unknown.
std::string hostComputerName();

}  // namespace platform
