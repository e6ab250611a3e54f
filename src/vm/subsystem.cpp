/*
 * Gives each type its slot number from one atomic counter, starting at 0.
 */
#include "vm/subsystem.h"

#include <atomic>

namespace vm {

size_t Subsystems::nextSlot()
{
    static std::atomic<size_t> next{0};
    return next++;
}

}  // namespace vm
