// Runs native x86-32 chunks of a program image in place in guest memory.
// One engine per run: it is created once, sees every committed guest region
// (through GuestMemory's commit listener) and keeps the guest CPU state
// between chunks, as a real processor would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cpu/guest_memory.h"

namespace platform {

enum class NativeFault {
    None,
    ReadUnmapped,      // read from an address that is not committed
    WriteUnmapped,     // write to an address that is not committed
    FetchUnmapped,     // jump or call to an address that is not committed
    InvalidInstruction,
    DivideError,       // divide by zero or quotient overflow
    PrivilegedInstruction,
    StackOverflow,     // the native stack ran out
    InstructionLimit,  // the limit set by setInstructionLimit ran out (fuzzing)
    Other,
};

struct NativeOutcome {
    NativeFault fault = NativeFault::None;
    uint32_t eip = 0;          // guest address of the faulting instruction
    uint32_t accessAddress = 0; // guest address of the failed access, where known
};

// Human-readable name of a fault, for the message that ends the program.
const char* describeNativeFault(NativeFault fault);

// Guest general registers and flags, for tests and differential checks.
struct NativeRegisters {
    uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi, eflags;
};

// The general registers of NativeRegisters in encoding order, with their
// names, for code that walks them: the engines' state transfers and the
// reports of differential checks.
struct NativeRegisterField {
    const char* name;
    uint32_t NativeRegisters::*value;
};
constexpr NativeRegisterField nativeGeneralRegisters[8] = {
    {"eax", &NativeRegisters::eax}, {"ecx", &NativeRegisters::ecx}, {"edx", &NativeRegisters::edx},
    {"ebx", &NativeRegisters::ebx}, {"esp", &NativeRegisters::esp}, {"ebp", &NativeRegisters::ebp},
    {"esi", &NativeRegisters::esi}, {"edi", &NativeRegisters::edi},
};

// Guest x87, MMX and SSE state, for tests and differential checks. The x87
// registers are physical (R0..R7, as the tag word numbers them, not ST(i));
// the contents of an empty register are not part of the state. The emulated
// engine does not track emptiness: it reports every register as in use.
struct NativeFpuState {
    uint16_t control = 0x027F;
    uint16_t status = 0;        // TOP in bits 11..13
    uint8_t emptyMask = 0xFF;   // bit i set: physical register i is empty
    uint8_t x87[8][10] = {};    // 80-bit values, little-endian (64-bit significand, then sign and exponent)
    uint32_t mxcsr = 0x1F80;
    uint8_t xmm[8][16] = {};
};

// The bits two engines must agree on after the same chunk, where the
// emulator models the processor: the status flags and DF (the rest of EFLAGS
// is system state or fixed), the x87 stack top, and MXCSR's control bits
// (not its sticky exception flags).
constexpr uint32_t comparedEflags = 0x0CD5;      // CF PF AF ZF SF DF OF
constexpr uint16_t comparedX87StackTop = 0x3800;  // TOP in the status word
constexpr uint32_t comparedMxcsr = 0xFFC0;

class NativeEngine {
public:
    virtual ~NativeEngine() = default;

    // Calls the chunk at `entry` with EBX = `frame` and a sentinel return
    // address on the native stack; returns when the chunk returns to the
    // sentinel or faults. The x87 control word starts at 0x027F and MXCSR at
    // 0x1F80 on the first call; both then keep whatever the guest set.
    virtual NativeOutcome call(uint32_t entry, uint32_t frame) = 0;

    // At most `count` guest instructions per call (0 = no limit). Only
    // fuzzing sets one: a player runs a program's loops as long as they last.
    virtual void setInstructionLimit(uint64_t count) = 0;

    // Guest code in [start, start + size) was replaced by the host (a new
    // image loaded where another was): drop anything translated from it.
    virtual void forgetCode(uint32_t start, uint32_t size) = 0;

    virtual NativeRegisters registers() const = 0;
    virtual void setRegisters(const NativeRegisters& regs) = 0;
    virtual NativeFpuState fpuState() const = 0;
    virtual void setFpuState(const NativeFpuState& state) = 0;
    virtual const char* name() const = 0;
};

// The portable reference engine (emulated); null if the emulator cannot start.
std::unique_ptr<NativeEngine> createUnicornEngine(GuestMemory& memory);

// The fast engine of x86-64 hosts: chunks are translated into host code that
// runs in place against the guest reservation. Null on other hosts, or when
// the host refuses executable memory or the guest address segment.
std::unique_ptr<NativeEngine> createTranslatorEngine(GuestMemory& memory);

// Both engines on every chunk, the emulator checking the translator (see
// native_engine_check.cpp); null where the translator cannot run.
std::unique_ptr<NativeEngine> createCheckingEngine(GuestMemory& memory);

// The engine a player uses: the translator on x86-64 hosts, the emulator
// elsewhere. VINDARA_NATIVE_ENGINE=unicorn or =translator picks one
// (=compare runs the check above). Falls back to the other engine when the
// chosen one cannot start; null if neither can.
std::unique_ptr<NativeEngine> createNativeEngine(GuestMemory& memory);

}  // namespace platform
