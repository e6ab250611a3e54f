// What guest code may run: the instructions a 32-bit Windows process runs
// on the guest processor, and what happens to the others. Both native
// engines follow these rules, so that a program ends the same way on each.
#pragma once

#include <Zydis/Zydis.h>

#include <cstdint>

namespace platform {

enum class GuestRule : uint8_t {
    Runs,
    // The processor refuses it in a user process (general protection):
    // privileged and I/O instructions, descriptor tables, far transfers,
    // system calls, memory through FS or GS (no thread block here).
    Privileged,
    // The guest processor has no such instruction: VEX and other encodings
    // of later instruction sets (its CPUID reports none of them).
    Invalid,
    // Copies a segment register (MOV r/m, Sreg; PUSH Sreg): the selectors below.
    SegmentRead,
    // Loads a segment register (MOV Sreg, r/m; POP Sreg; LDS and its kin):
    // loading the selector already there does nothing more, any other
    // value is refused as a privileged instruction.
    SegmentLoad,
};

// The guest's general registers in encoding order, the order both engines
// number them in and NativeRegisters lays them out in: EAX ECX EDX EBX ESP
// EBP ESI EDI, and their 16-bit halves.
constexpr ZydisRegister guestRegisters32[8] = {ZYDIS_REGISTER_EAX, ZYDIS_REGISTER_ECX, ZYDIS_REGISTER_EDX,
                                               ZYDIS_REGISTER_EBX, ZYDIS_REGISTER_ESP, ZYDIS_REGISTER_EBP,
                                               ZYDIS_REGISTER_ESI, ZYDIS_REGISTER_EDI};
constexpr ZydisRegister guestRegisters16[8] = {ZYDIS_REGISTER_AX, ZYDIS_REGISTER_CX, ZYDIS_REGISTER_DX,
                                               ZYDIS_REGISTER_BX, ZYDIS_REGISTER_SP, ZYDIS_REGISTER_BP,
                                               ZYDIS_REGISTER_SI, ZYDIS_REGISTER_DI};

// The number (0..7, as above) of the general register that holds `r` (AL, AH,
// AX or EAX all give 0); -1 for any other register and for none.
int guestRegisterIndex(ZydisRegister r);

// The rule for a decoded instruction.
GuestRule guestRule(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* ops);

// The instruction sets of the guest processor: up to SSE4.2, without what
// the host processor lacks (the translator runs them on it).
bool guestHasExtension(ZydisISAExt ext);

// The segment register a SegmentRead copies or a SegmentLoad loads.
ZydisRegister segmentOperand(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* ops);

// The selectors a 32-bit Windows process sees: CS 0x1B, DS, ES and SS 0x23,
// FS 0x3B (its thread block), GS 0.
uint16_t guestSelector(ZydisRegister segment);

}  // namespace platform
