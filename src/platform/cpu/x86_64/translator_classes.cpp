// The translator's view of guest instructions: which touch the x87 and SSE
// state, which may fault or store, and where the reference emulator is
// known to differ from the processor. What a user process may run at all is
// in guest_instruction_rules.cpp, shared with the emulator.
#if defined(__x86_64__)

#include "platform/cpu/x86_64/translator_classes.h"

namespace platform::translator {

bool hasRegisterOfClass(const GuestInstruction& g, ZydisRegisterClass cls)
{
    for (int i = 0; i < g.insn.operand_count; ++i)
        if (g.ops[i].type == ZYDIS_OPERAND_TYPE_REGISTER && ZydisRegisterGetClass(g.ops[i].reg.value) == cls)
            return true;
    return false;
}

bool hasRegister(const GuestInstruction& g, ZydisRegister r)
{
    for (int i = 0; i < g.insn.operand_count; ++i)
        if (g.ops[i].type == ZYDIS_OPERAND_TYPE_REGISTER && g.ops[i].reg.value == r)
            return true;
    return false;
}

bool usesMmx(const GuestInstruction& g)
{
    return g.insn.meta.isa_ext == ZYDIS_ISA_EXT_MMX || hasRegisterOfClass(g, ZYDIS_REGCLASS_MMX);
}

bool isLegacyString(const GuestInstruction& g)
{
    if (g.insn.opcode_map != ZYDIS_OPCODE_MAP_DEFAULT)
        return false;
    uint8_t op = g.insn.opcode;
    return (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF);
}

// x87 instructions that move TOP or change tags other than by a plain push
// or pop, or reload the whole unit.
bool isUnusualX87(ZydisMnemonic m)
{
    switch (m) {
    case ZYDIS_MNEMONIC_FNINIT:
    case ZYDIS_MNEMONIC_FNSAVE:
    case ZYDIS_MNEMONIC_FRSTOR:
    case ZYDIS_MNEMONIC_FLDENV:
    case ZYDIS_MNEMONIC_FXRSTOR:
    case ZYDIS_MNEMONIC_FFREE:
    case ZYDIS_MNEMONIC_FFREEP:
    case ZYDIS_MNEMONIC_FINCSTP:
    case ZYDIS_MNEMONIC_FDECSTP: return true;
    default: return false;
    }
}

// Instructions that can stop the run with a fault (memory, division, checks).
bool mayFault(const GuestInstruction& g)
{
    for (int i = 0; i < g.insn.operand_count; ++i)
        if (g.ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY && g.ops[i].mem.type != ZYDIS_MEMOP_TYPE_AGEN)
            return true;
    switch (g.insn.mnemonic) {
    case ZYDIS_MNEMONIC_DIV:
    case ZYDIS_MNEMONIC_IDIV:
    case ZYDIS_MNEMONIC_AAM:
    case ZYDIS_MNEMONIC_INT:
    case ZYDIS_MNEMONIC_INT3:
    case ZYDIS_MNEMONIC_INTO:
    case ZYDIS_MNEMONIC_UD0:
    case ZYDIS_MNEMONIC_UD1:
    case ZYDIS_MNEMONIC_UD2: return true;
    default: return false;
    }
}

bool writesMemory(const GuestInstruction& g)
{
    for (int i = 0; i < g.insn.operand_count; ++i)
        if (g.ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY && g.ops[i].mem.type == ZYDIS_MEMOP_TYPE_MEM &&
            (g.ops[i].actions & ZYDIS_OPERAND_ACTION_MASK_WRITE))
            return true;
    return false;
}

// What the reference emulator does differently from the processor (see
// NoteApproximate).
bool isApproximate(const GuestInstruction& g)
{
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_RET && g.ops[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE)
        return (g.ops[0].imm.value.u & 0x8000) != 0;
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_NEG && (g.insn.attributes & ZYDIS_ATTRIB_HAS_LOCK))
        return true;  // its flags
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_BSWAP && g.insn.operand_width == 16)
        return true;  // undefined: the processor clears the register, the emulator does not
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_ENTER && g.insn.operand_width == 16)
        return true;  // the processor sets BP, the emulator the whole EBP
    // An instruction that reads the flags and faults on its memory operand
    // leaves the emulator's flags half computed.
    if (g.insn.cpu_flags != nullptr && (g.insn.cpu_flags->tested & hostFlagMask) && mayFault(g))
        return true;
    switch (g.insn.mnemonic) {
    case ZYDIS_MNEMONIC_DAA:
    case ZYDIS_MNEMONIC_DAS:
    case ZYDIS_MNEMONIC_CMPSB:
    case ZYDIS_MNEMONIC_CMPSW:
    case ZYDIS_MNEMONIC_POPA:
    case ZYDIS_MNEMONIC_POPAD:
    case ZYDIS_MNEMONIC_FCOMI:
    case ZYDIS_MNEMONIC_FCOMIP:
    case ZYDIS_MNEMONIC_FUCOMI:
    case ZYDIS_MNEMONIC_FUCOMIP:
    case ZYDIS_MNEMONIC_FXAM:
    case ZYDIS_MNEMONIC_FLDPI:
    case ZYDIS_MNEMONIC_FLDL2E:
    case ZYDIS_MNEMONIC_FLDL2T:
    case ZYDIS_MNEMONIC_FLDLG2:
    case ZYDIS_MNEMONIC_FLDLN2:
    case ZYDIS_MNEMONIC_FSIN:
    case ZYDIS_MNEMONIC_FCOS:
    case ZYDIS_MNEMONIC_FSINCOS:
    case ZYDIS_MNEMONIC_FPTAN:
    case ZYDIS_MNEMONIC_FPATAN:
    case ZYDIS_MNEMONIC_F2XM1:
    case ZYDIS_MNEMONIC_FYL2X:
    case ZYDIS_MNEMONIC_FYL2XP1:
    case ZYDIS_MNEMONIC_FPREM:
    case ZYDIS_MNEMONIC_FPREM1:
    case ZYDIS_MNEMONIC_FSCALE:
    case ZYDIS_MNEMONIC_FXTRACT:
    case ZYDIS_MNEMONIC_FBLD:
    case ZYDIS_MNEMONIC_FBSTP:
    case ZYDIS_MNEMONIC_FLDCW:    // it keeps the reserved control bits the processor drops
    case ZYDIS_MNEMONIC_LDMXCSR:  // and takes reserved MXCSR bits the processor faults on
        return true;
    case ZYDIS_MNEMONIC_CMPSD: return g.insn.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT;  // not the SSE2 compare
    // It reports a faulting 80-bit store after the instruction, already popped.
    case ZYDIS_MNEMONIC_FSTP: return g.ops[0].type == ZYDIS_OPERAND_TYPE_MEMORY && g.ops[0].size == 80;
    default: return false;
    }
}

bool isAlignmentChecked(const GuestInstruction& g)
{
    switch (g.insn.mnemonic) {
    case ZYDIS_MNEMONIC_MOVAPS:
    case ZYDIS_MNEMONIC_MOVAPD:
    case ZYDIS_MNEMONIC_MOVDQA:
    case ZYDIS_MNEMONIC_MOVNTPS:
    case ZYDIS_MNEMONIC_MOVNTPD:
    case ZYDIS_MNEMONIC_MOVNTDQ:
    case ZYDIS_MNEMONIC_MOVNTDQA:
    case ZYDIS_MNEMONIC_FXSAVE:
    case ZYDIS_MNEMONIC_FXRSTOR: return true;
    default: break;
    }
    // Legacy SSE arithmetic on a 16-byte memory operand requires alignment.
    if (!hasRegisterOfClass(g, ZYDIS_REGCLASS_XMM))
        return false;
    for (int i = 0; i < g.insn.operand_count_visible; ++i)
        if (g.ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY && g.ops[i].size == 128)
            return g.insn.mnemonic != ZYDIS_MNEMONIC_MOVUPS && g.insn.mnemonic != ZYDIS_MNEMONIC_MOVUPD &&
                   g.insn.mnemonic != ZYDIS_MNEMONIC_MOVDQU && g.insn.mnemonic != ZYDIS_MNEMONIC_LDDQU;
    return false;
}

// Encodings the processor runs and the emulator takes for invalid or other ones.
bool emulatorRejects(const GuestInstruction& g)
{
    const ZydisDecodedInstruction& in = g.insn;
    // 66 together with F2 or F3: the processor takes the F2/F3 instruction,
    // the emulator the 66 one.
    bool operandSize = false, repeat = false;
    for (int i = 0; i < in.raw.prefix_count; ++i) {
        operandSize |= in.raw.prefixes[i].value == 0x66;
        repeat |= in.raw.prefixes[i].value == 0xF2 || in.raw.prefixes[i].value == 0xF3;
    }
    if (operandSize && repeat && in.opcode_map != ZYDIS_OPCODE_MAP_DEFAULT)
        return true;
    if (in.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT && (in.opcode == 0xF6 || in.opcode == 0xF7))
        return in.raw.modrm.reg == 1;  // TEST under its second name
    // Prefetch hints with a register operand (hint NOPs to the processor).
    return in.opcode_map == ZYDIS_OPCODE_MAP_0F && (in.opcode == 0x0D || in.opcode == 0x18) && in.raw.modrm.mod == 3;
}
}  // namespace platform::translator

#endif
