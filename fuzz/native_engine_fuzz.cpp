// Feeds random and mutated bytes to both native engines as a chunk. Nothing
// may crash, hang or leave the guest space; where the translator met nothing
// the emulator models differently, the two must end in the same state.
#include <cstdio>

#include "native_engine_fuzz_target.h"

// The emulator keeps a few blocks of its own past uc_close.
extern "C" const char* __lsan_default_suppressions() { return "leak:libunicorn\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string difference = fuzzing::runNativeInput(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "the native engines differ: %s\n", difference.c_str());
        __builtin_trap();
    }
    return 0;
}
