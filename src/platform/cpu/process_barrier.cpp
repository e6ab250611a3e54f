/*
 * Wraps the Linux membarrier system call: support is queried and the process registered once, then
 * each barrier is a single call.
 */
#include "platform/cpu/process_barrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool enableProcessBarrier()
{
    long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    // A failed query returns -1, which has every bit set and would pass the mask test alone.
    if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
        return false;
    // Without this registration the kernel refuses the private expedited command with EPERM.
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

bool processBarrier() { return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0; }

}  // namespace platform
