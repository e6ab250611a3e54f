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

// Text: a pointer to a zero-terminated text, measured as part of the call.
enum class ForeignResult { Int32, Text, Void };

// A hardware fault that ended an external function.
enum class ForeignFault {
    None,
    MemoryAccess,        // an address the process cannot read or write
    BusError,            // a mapping that cannot be backed (a file cut short), or misalignment
    DivideError,         // integer divide by zero or quotient overflow
    FloatingPoint,       // an unmasked floating-point exception
    InvalidInstruction,
    StackOverflow,
    UnreadableText,      // the function returned a text pointer that cannot be read
};

struct ForeignValue {
    int32_t int32 = 0;
    const char* text = nullptr;  // Text results; null for a null pointer
    size_t textLength = 0;
    ForeignFault fault = ForeignFault::None;  // when set, the values above mean nothing
    const void* faultAddress = nullptr;       // the failed access of memory faults, if known
};

// Human-readable name of a fault, for the message that ends the program.
const char* describeForeignFault(ForeignFault fault);

// Makes the faults of external functions recoverable from here on. The
// player calls it before it creates a native engine, so that the
// translator's fault handler, installed later, sees every fault first and
// passes on the ones that are not its own. callForeign calls it otherwise.
void prepareForeignCalls();

// Calls `function` with the C calling convention of the host. A fault inside
// it (or in reading its text result) ends the call and is reported in the
// result instead of ending the process; the function's own state is then
// whatever it was, so the caller should stop calling into it.
ForeignValue callForeign(void* function, ForeignResult result, const std::vector<ForeignArg>& args);

}  // namespace platform
