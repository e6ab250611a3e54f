// How a command family hands its handlers to the dispatcher: each family's
// *_commands.cpp lists its handlers by command name, and the table in
// app/ gathers the lists. Names are looked up in the command table while
// compiling, so a misspelt name, or a name another family owns, does not
// build:
//
//     constexpr vm::CommandBinder bind{vm::CommandFamily::Input};
//     constexpr vm::CommandBinding bindings[] = {bind("I@KEYGET", cmdIKeyGet), ...};
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vm/command_table.h"

namespace vm {

class VmContext;
using CommandHandler = uint32_t (*)(VmContext& vm);

struct CommandBinding {
    int number;
    CommandHandler handler;
};

namespace detail {
// Never defined and not constexpr: reaching one of these while compiling stops
// the build, and the compiler's message names the function.
void commandBelongsToAnotherFamily();
void commandIsBoundTwice();
}  // namespace detail

// Binds handlers of one family to their rows by name.
class CommandBinder {
public:
    consteval explicit CommandBinder(CommandFamily family) : family_(family) {}

    consteval CommandBinding operator()(std::string_view name, CommandHandler handler) const
    {
        int number = commandNumber(name);
        if (commandTable[number].family != family_)
            detail::commandBelongsToAnotherFamily();
        return {number, handler};
    }

private:
    CommandFamily family_;
};

// True when no command appears twice in a family's list; for a static_assert
// beside the list.
consteval bool eachCommandOnce(std::span<const CommandBinding> bindings)
{
    for (size_t i = 0; i < bindings.size(); ++i)
        for (size_t j = i + 1; j < bindings.size(); ++j)
            if (bindings[i].number == bindings[j].number)
                detail::commandIsBoundTwice();
    return true;
}

}  // namespace vm
