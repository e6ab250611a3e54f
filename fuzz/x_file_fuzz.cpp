// Arbitrary bytes through the model file reader: text, binary and
// compressed bodies alike must end with a status, never a crash, an
// overrun or an allocation the input does not justify.
#include "x_file_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::runXFile(data, size);
    return 0;
}
