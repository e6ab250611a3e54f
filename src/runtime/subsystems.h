// Creation and teardown of the runtime subsystems, in their fixed order.
#pragma once

#include "runtime/runtime.h"

namespace runtime {

// Creates every subsystem after the VmContext; one that cannot be created is
// left absent (its pointer null).
void createSubsystems(Runtime& rt);

// Destroys the subsystems in creation order and clears their pointers;
// finds nothing to do when called again.
void destroySubsystems(Runtime& rt);

}  // namespace runtime
