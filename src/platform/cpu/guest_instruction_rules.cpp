/*
 * Decides how a decoded 32-bit guest instruction is to be treated: invalid, privileged, a segment
 * register read or load, or free to run. guestRule makes its tests in a fixed order and the first
 * match wins, so an unsupported instruction is Invalid even when it also has an FS prefix. On x86
 * hosts the newer SSE extensions depend on the host processor, so the same instruction can get
 * different answers on different machines. The remaining functions map decoder registers to guest
 * register numbers and selector values.
 */
#include "platform/cpu/guest_instruction_rules.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

namespace {

bool hostHas(unsigned ecxBit)
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return false;
    // CPUID leaf 1 reports these features in ECX: for bit 19 the shift brings that bit to the
    // lowest place and the mask drops the rest.
    return (c >> ecxBit) & 1;
#else
    (void)ecxBit;
    return true;  // emulated: the guest processor has them all
#endif
}

bool isSegment(const ZydisDecodedOperand& op)
{
    return op.type == ZYDIS_OPERAND_TYPE_REGISTER && ZydisRegisterGetClass(op.reg.value) == ZYDIS_REGCLASS_SEGMENT;
}

// Instructions a user process cannot run (general protection), besides the
// ones the decoder marks privileged.
bool refusedInUserMode(const ZydisDecodedInstruction& in)
{
    if (in.attributes & ZYDIS_ATTRIB_IS_PRIVILEGED)
        return true;
    switch (in.meta.category) {
    case ZYDIS_CATEGORY_SYSTEM:
        // Descriptor tables, control registers, caches, MSRs; a user process
        // may read the time stamp and adjust a selector's privilege level.
        return in.mnemonic != ZYDIS_MNEMONIC_RDTSC && in.mnemonic != ZYDIS_MNEMONIC_ARPL;
    case ZYDIS_CATEGORY_IO:
    case ZYDIS_CATEGORY_IOSTRINGOP:
    case ZYDIS_CATEGORY_SYSCALL:
    case ZYDIS_CATEGORY_SYSRET:
    case ZYDIS_CATEGORY_SEGOP: return true;
    default: break;
    }
    // These are refused by name, whatever category the decoder gives them.
    switch (in.mnemonic) {
    case ZYDIS_MNEMONIC_HLT:
    case ZYDIS_MNEMONIC_CLI:
    case ZYDIS_MNEMONIC_STI:
    case ZYDIS_MNEMONIC_IRET:
    case ZYDIS_MNEMONIC_IRETD:
    case ZYDIS_MNEMONIC_SGDT:
    case ZYDIS_MNEMONIC_SIDT:
    case ZYDIS_MNEMONIC_SLDT:
    case ZYDIS_MNEMONIC_STR:
    case ZYDIS_MNEMONIC_SMSW:
    case ZYDIS_MNEMONIC_LAR:
    case ZYDIS_MNEMONIC_LSL:
    case ZYDIS_MNEMONIC_VERR:
    case ZYDIS_MNEMONIC_VERW: return true;
    default: break;
    }
    // A far branch also loads CS, so it is refused even when no earlier test caught it.
    return in.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR;
}

}  // namespace

int guestRegisterIndex(ZydisRegister r)
{
    // Partial registers count as the full one: AL, AH and AX all resolve to EAX and give its
    // index. A register outside the eight, such as a segment register, gives -1.
    ZydisRegister enclosing = ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LEGACY_32, r);
    for (int i = 0; i < 8; ++i)
        if (enclosing == guestRegisters32[i])
            return i;
    return -1;
}

bool guestHasExtension(ZydisISAExt ext)
{
    // The host is asked once, on the first call. SSE4 is a single answer here, so SSE4.1, SSE4.2
    // and POPCNT must all be present.
    static const bool sse3 = hostHas(0), ssse3 = hostHas(9), sse4 = hostHas(19) && hostHas(20) && hostHas(23);
    switch (ext) {
    case ZYDIS_ISA_EXT_BASE:
    case ZYDIS_ISA_EXT_X87:
    case ZYDIS_ISA_EXT_MMX:
    case ZYDIS_ISA_EXT_SSE:
    case ZYDIS_ISA_EXT_SSE2:
    case ZYDIS_ISA_EXT_PAUSE:
    case ZYDIS_ISA_EXT_CLFSH: return true;
    case ZYDIS_ISA_EXT_SSE3: return sse3;
    case ZYDIS_ISA_EXT_SSSE3: return ssse3;
    case ZYDIS_ISA_EXT_SSE4: return sse4;
    default: return false;
    }
}

ZydisRegister segmentOperand(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* ops)
{
    // The count includes the decoder's hidden operands, so ops must hold operand_count entries,
    // not just the visible ones.
    for (int i = 0; i < insn.operand_count; ++i)
        if (isSegment(ops[i]))
            return ops[i].reg.value;
    return ZYDIS_REGISTER_NONE;
}

uint16_t guestSelector(ZydisRegister segment)
{
    // The low two bits of a selector are its privilege level: 0x1B is 0x18 with level 3, as user
    // code has.
    switch (segment) {
    case ZYDIS_REGISTER_CS: return 0x1B;
    case ZYDIS_REGISTER_DS:
    case ZYDIS_REGISTER_ES:
    case ZYDIS_REGISTER_SS: return 0x23;
    case ZYDIS_REGISTER_FS: return 0x3B;
    default: return 0;
    }
}

GuestRule guestRule(const ZydisDecodedInstruction& in, const ZydisDecodedOperand* ops)
{
    if (in.attributes & (ZYDIS_ATTRIB_HAS_VEX | ZYDIS_ATTRIB_HAS_EVEX | ZYDIS_ATTRIB_HAS_XOP | ZYDIS_ATTRIB_HAS_MVEX) ||
        !guestHasExtension(in.meta.isa_ext))
        return GuestRule::Invalid;
    // FS would lead to the thread block, GS holds the null selector.
    if (in.attributes & (ZYDIS_ATTRIB_HAS_SEGMENT_FS | ZYDIS_ATTRIB_HAS_SEGMENT_GS))
        return GuestRule::Privileged;
    for (int i = 0; i < in.operand_count; ++i) {
        if (!isSegment(ops[i]))
            continue;
        // The direction separates the two forms of MOV: with DS as destination it is a load, with
        // DS as source a read.
        bool written = (ops[i].actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) != 0;
        switch (in.mnemonic) {
        case ZYDIS_MNEMONIC_PUSH: return GuestRule::SegmentRead;
        case ZYDIS_MNEMONIC_POP:
        case ZYDIS_MNEMONIC_LDS:
        case ZYDIS_MNEMONIC_LES:
        case ZYDIS_MNEMONIC_LFS:
        case ZYDIS_MNEMONIC_LGS:
        case ZYDIS_MNEMONIC_LSS: return GuestRule::SegmentLoad;
        case ZYDIS_MNEMONIC_MOV: return written ? GuestRule::SegmentLoad : GuestRule::SegmentRead;
        default: return GuestRule::Privileged;  // far transfers, system calls
        }
    }
    return refusedInUserMode(in) ? GuestRule::Privileged : GuestRule::Runs;
}

}  // namespace platform
