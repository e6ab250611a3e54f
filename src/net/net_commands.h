// Connection and packet commands (P@...) and the download commands (P@INET...).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/command_binding.h"

namespace net {

std::span<const runtime::CommandBinding> netCommands();
std::span<const runtime::CommandBinding> downloadCommands();

}  // namespace net
