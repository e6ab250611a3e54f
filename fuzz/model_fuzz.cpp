// Arbitrary bytes as a model file through the loader's hierarchy building,
// skins included: nothing may crash, and skins ready for drawing hold together.
#include "model_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::runModel(data, size);
    return 0;
}
