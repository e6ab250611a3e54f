// Connection and packet commands (P@...).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace net {

std::span<const runtime::CommandBinding> netCommands();

}  // namespace net
