// How a command family hands its handlers to the dispatcher: each family's
// *_commands.cpp lists (command number, handler) pairs, and the table in
// runtime/ gathers the lists.
#pragma once

#include <cstdint>
#include <span>

namespace runtime {

class VmContext;
using CommandHandler = uint32_t (*)(VmContext& vm);

struct CommandBinding {
    int number;
    CommandHandler handler;
};

}  // namespace runtime
