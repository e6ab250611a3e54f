// Calls into host shared libraries for the EXFUNC statement: loading a
// library by the name a program wrote, finding a function, and calling it
// with 32-bit integer and text-pointer arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Loads a library by the name a program gave (UTF-8, "NAME.dll", maybe with
// backslashes). Tried as given, then as libNAME.so and NAME.so: first in
// `gameFolder`, then on the system's library path. Null when none loads.
void* openLibrary(const std::string& name, const std::string& gameFolder);

// Address of an exported function, or null.
void* findSymbol(void* library, const std::string& name);

struct ForeignArg {
    bool isPointer;
    int32_t integer;
    void* pointer;
    static ForeignArg integerArg(int32_t v) { return {false, v, nullptr}; }
    static ForeignArg pointerArg(void* p) { return {true, 0, p}; }
};

enum class ForeignResult { Int32, Pointer, Void };

struct ForeignValue {
    int32_t int32 = 0;
    void* pointer = nullptr;
};

// Calls `function` with the C calling convention of the host.
ForeignValue callForeign(void* function, ForeignResult result, const std::vector<ForeignArg>& args);

}  // namespace platform
