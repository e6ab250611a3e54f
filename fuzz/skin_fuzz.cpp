// Arbitrary bytes as a skinned mesh, its bones, a ray and animation keys:
// nothing may crash, and what converts must hold together.
#include "skin_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::runSkin(data, size);
    return 0;
}
