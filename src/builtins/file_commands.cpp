#include "builtins/file_commands.h"

namespace builtins {

std::span<const runtime::CommandBinding> fileCommands() { return {}; }

}  // namespace builtins
