// Connection and packet commands (P@...) and the download commands (P@INET...).
#pragma once

#include <cstdint>
#include <span>

#include "vm/command_binding.h"

namespace net {

std::span<const vm::CommandBinding> netCommands();
std::span<const vm::CommandBinding> downloadCommands();

}  // namespace net
