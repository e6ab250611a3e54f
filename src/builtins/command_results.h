// Helpers the value and system handlers share for their string results.
// Only *_commands.cpp files include this (it needs the VM's header).
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "vm/program_image.h"
#include "vm/vm_context.h"

namespace builtins {

// A ring temporary of `capacity` bytes holding `text` cut to that capacity,
// or 0 after the lack of memory was reported for the current command.
inline platform::GuestAddr tempHolding(vm::VmContext& vm, uint32_t capacity, std::string_view text)
{
    platform::GuestAddr temp = vm.makeTemp(capacity);
    if (temp == 0)
        return 0;
    size_t length = std::min<size_t>(text.size(), capacity);
    uint8_t* out = vm.memory().hostPointer(temp + vm::stringTextOffset, uint32_t(length) + 1);
    if (out == nullptr)
        return 0;
    if (length > 0)
        std::memcpy(out, text.data(), length);
    out[length] = 0;
    return temp;
}

}  // namespace builtins
