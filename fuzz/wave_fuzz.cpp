// Arbitrary bytes through the wave walk and the MIDI reader: nothing may
// crash or read outside the input, and what decodes must be sound.
#include "wave_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::runWave(data, size);
    return 0;
}
