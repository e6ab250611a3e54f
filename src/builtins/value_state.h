// State of the value commands that lives for the whole run: the random
// number generator and the millisecond timer.
#pragma once

#include <memory>

#include "runtime/subsystem.h"

namespace builtins {

struct ValueState : runtime::Subsystem {
};

std::unique_ptr<ValueState> createValueState(runtime::Runtime& rt);

}  // namespace builtins
