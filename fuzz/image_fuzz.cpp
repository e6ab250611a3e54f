// Feeds random and mutated bytes to the loader's scan and the virtual
// machine as a program image. Nothing may crash: every bad image ends with a
// message (or silently) and the player goes on.
#include "image_fuzz_target.h"

// The emulator keeps a few blocks of its own past uc_close.
extern "C" const char* __lsan_default_suppressions() { return "leak:libunicorn\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::runImage(data, size);
    return 0;
}
