// Feeds random and mutated bytes to the file-name layer as a program's name:
// it must come back from the host unchanged and never lead outside the root
// folder, whatever its dots, drive letters, separators and Shift-JIS.
#include <cstdio>

#include "program_name_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string fault = fuzzing::checkProgramName(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "file name fault: %s\n", fault.c_str());
        __builtin_trap();
    }
    return 0;
}
