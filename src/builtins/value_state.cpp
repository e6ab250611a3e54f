#include "builtins/value_state.h"

namespace builtins {

std::unique_ptr<ValueState> createValueState(runtime::Runtime&) { return std::make_unique<ValueState>(); }

}  // namespace builtins
