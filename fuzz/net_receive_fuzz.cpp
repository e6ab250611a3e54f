// Arbitrary bytes from a peer through the packet receive path: nothing may
// crash or reach outside the packet, and what completes must read back sound.
#include "net_receive_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::runNetReceive(data, size);
    return 0;
}
