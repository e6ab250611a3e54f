// A runtime subsystem created at start-up and destroyed at teardown, in the
// order of creation, after the virtual machine.
#pragma once

namespace runtime {

struct Runtime;

struct Subsystem {
    virtual ~Subsystem() = default;
};

}  // namespace runtime
