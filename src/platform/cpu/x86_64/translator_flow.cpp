// Branches, calls and the guest stack. The guest ESP lives in R12D and is
// emulated: every push, pop, call, return, ENTER and LEAVE is rewritten into
// moves against [GS:R12D]. Each rewrite does its memory access before it
// changes a register, so a fault leaves the guest state as it was.
#if defined(__x86_64__)

#include "platform/cpu/guest_instruction_rules.h"
#include "platform/cpu/x86_64/translator.h"

namespace platform::translator {

namespace {

Cond conditionOf(ZydisMnemonic m)
{
    switch (m) {
    case ZYDIS_MNEMONIC_JO: return ccO;
    case ZYDIS_MNEMONIC_JNO: return ccNO;
    case ZYDIS_MNEMONIC_JB: return ccB;
    case ZYDIS_MNEMONIC_JNB: return ccAE;
    case ZYDIS_MNEMONIC_JZ: return ccE;
    case ZYDIS_MNEMONIC_JNZ: return ccNE;
    case ZYDIS_MNEMONIC_JBE: return ccBE;
    case ZYDIS_MNEMONIC_JNBE: return ccA;
    case ZYDIS_MNEMONIC_JS: return ccS;
    case ZYDIS_MNEMONIC_JNS: return ccNS;
    case ZYDIS_MNEMONIC_JP: return ccP;
    case ZYDIS_MNEMONIC_JNP: return ccNP;
    case ZYDIS_MNEMONIC_JL: return ccL;
    case ZYDIS_MNEMONIC_JNL: return ccGE;
    case ZYDIS_MNEMONIC_JLE: return ccLE;
    default: return ccG;
    }
}

// A relative branch's target; a 16-bit operand size cuts EIP to 16 bits.
uint32_t relativeTarget(const GuestInstruction& g)
{
    uint32_t target = g.next() + uint32_t(g.ops[0].imm.value.s);
    return g.insn.operand_width == 16 ? target & 0xFFFF : target;
}

Width widthOf(uint32_t bytes) { return bytes == 2 ? w16 : w32; }

}  // namespace

namespace {

// Loads an indirect branch target (register or memory) into R14D.
void loadTarget(Emitter& e, const GuestInstruction& g, const ZydisDecodedOperand& op, const Mem& m)
{
    bool word = g.insn.operand_width == 16;
    if (op.type == ZYDIS_OPERAND_TYPE_REGISTER) {
        Reg r = hostRegisterOf(op.reg.value);
        if (word)
            e.movzx16(scratchValue, r);
        else
            e.move(scratchValue, r);
        return;
    }
    if (word)
        e.movzx16(scratchValue, m);
    else
        e.load(scratchValue, m);
}

}  // namespace

BlockBuilder::Flow BlockBuilder::emitJump(const GuestInstruction& g)
{
    const ZydisDecodedOperand& op = g.ops[0];
    if (op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
        emitDirectBranch(relativeTarget(g));
        return Flow::End;
    }
    Mem m = op.type == ZYDIS_OPERAND_TYPE_MEMORY ? guestMemory(g, op) : Mem{};
    loadTarget(e_, g, op, m);
    emitIndirectBranch();
    return Flow::End;
}

BlockBuilder::Flow BlockBuilder::emitConditional(const GuestInstruction& g)
{
    uint32_t target = relativeTarget(g);
    ZydisMnemonic m = g.insn.mnemonic;
    if (m != ZYDIS_MNEMONIC_JCXZ && m != ZYDIS_MNEMONIC_JECXZ) {
        uint8_t* taken = e_.jcc32(conditionOf(m));
        emitBranchTo(taken, target);
        emitDirectBranch(g.next());
        return Flow::End;
    }
    bool cx = g.insn.address_width == 16;
    if (cx) {
        e_.move(scratchSaved, rcx, w64);
        e_.movzx16(rcx, rcx);
    }
    uint8_t* taken = e_.jecxz8();
    if (cx)
        e_.move(rcx, scratchSaved, w64);
    emitDirectBranch(g.next());
    e_.bindRel8(taken);
    if (cx)
        e_.move(rcx, scratchSaved, w64);
    emitDirectBranch(target);
    return Flow::End;
}

// LOOP/LOOPE/LOOPNE: ECX (CX with a 16-bit address size) counts down without
// touching the flags; LOOPE/LOOPNE also need ZF.
BlockBuilder::Flow BlockBuilder::emitLoop(const GuestInstruction& g)
{
    bool cx = g.insn.address_width == 16;
    e_.lea(rcx, at(rcx, -1), cx ? w16 : w32);
    uint8_t* leaveOnFlag = nullptr;
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_LOOPE)
        leaveOnFlag = e_.jcc32(ccNE);
    else if (g.insn.mnemonic == ZYDIS_MNEMONIC_LOOPNE)
        leaveOnFlag = e_.jcc32(ccE);
    if (cx) {
        e_.move(scratchSaved, rcx, w64);
        e_.movzx16(rcx, rcx);
    }
    uint8_t* done = e_.jecxz8();
    if (cx)
        e_.move(rcx, scratchSaved, w64);
    emitDirectBranch(relativeTarget(g));
    e_.bindRel8(done);
    if (cx)
        e_.move(rcx, scratchSaved, w64);
    if (leaveOnFlag != nullptr)
        e_.bindRel32(leaveOnFlag);
    emitDirectBranch(g.next());
    return Flow::End;
}

BlockBuilder::Flow BlockBuilder::emitCall(const GuestInstruction& g)
{
    uint32_t size = g.insn.operand_width / 8;
    uint32_t returnAddress = size == 2 ? g.next() & 0xFFFF : g.next();
    const ZydisDecodedOperand& op = g.ops[0];
    bool direct = op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE;
    if (!direct) {
        // The target is read first: CALL [ESP+n] sees ESP before the push.
        Mem m = op.type == ZYDIS_OPERAND_TYPE_MEMORY ? guestMemory(g, op) : Mem{};
        loadTarget(e_, g, op, m);
    }
    e_.storeImm(guestAt(guestEspReg, -int32_t(size)), returnAddress, widthOf(size));
    e_.lea(guestEspReg, at(guestEspReg, -int32_t(size)));
    if (direct)
        emitDirectBranch(relativeTarget(g));
    else
        emitIndirectBranch();
    return Flow::End;
}

BlockBuilder::Flow BlockBuilder::emitReturn(const GuestInstruction& g)
{
    uint32_t size = g.insn.operand_width / 8;
    int32_t release = g.ops[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE ? int32_t(g.ops[0].imm.value.u & 0xFFFF) : 0;
    if (size == 2)
        e_.movzx16(scratchValue, guestAt(guestEspReg, 0));
    else
        e_.load(scratchValue, guestAt(guestEspReg, 0));
    e_.lea(guestEspReg, at(guestEspReg, int32_t(size) + release));
    emitIndirectBranch();
    return Flow::End;
}

// Software interrupts end the run the way the reference engine reports them:
// by vector, at the address after the instruction.
BlockBuilder::Flow BlockBuilder::emitInterrupt(const GuestInstruction& g)
{
    uint32_t vector = 4;
    switch (g.insn.mnemonic) {
    case ZYDIS_MNEMONIC_INT3: vector = 3; break;
    case ZYDIS_MNEMONIC_INT: vector = uint32_t(g.ops[0].imm.value.u & 0xFF); break;
    default: break;
    }
    NativeFault kind = vector == 0    ? NativeFault::DivideError
                       : vector == 6  ? NativeFault::InvalidInstruction
                       : vector == 13 ? NativeFault::PrivilegedInstruction
                                      : NativeFault::Other;
    if (vector == 6) {
        // The emulator takes INT 6 for the invalid opcode itself.
        emitFault(kind, g.eip);
        return Flow::End;
    }
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_INTO) {
        uint8_t* noOverflow = e_.jcc32(ccNO);
        emitFault(kind, g.next());
        e_.bindRel32(noOverflow);
        return Flow::Continue;
    }
    emitFault(kind, g.next());
    return Flow::End;
}

void BlockBuilder::emitPush(const GuestInstruction& g)
{
    uint32_t size = g.insn.operand_width / 8;
    Width w = widthOf(size);
    const ZydisDecodedOperand& op = g.ops[0];
    Mem slot = guestAt(guestEspReg, -int32_t(size));
    if (op.type == ZYDIS_OPERAND_TYPE_REGISTER) {
        e_.store(slot, hostRegisterOf(op.reg.value), w);
    } else if (op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
        e_.storeImm(slot, uint32_t(op.imm.value.u), w);
    } else {
        e_.load(scratchValue, guestMemory(g, op), w);
        e_.store(slot, scratchValue, w);
    }
    e_.lea(guestEspReg, at(guestEspReg, -int32_t(size)));
}

// MOV r/m, Sreg and PUSH Sreg give the selectors of a 32-bit Windows
// process. A 32-bit push and a move to a 32-bit register write the selector
// zero-extended, as the reference emulator does (recent processors leave the
// upper half of the stack slot alone).
void BlockBuilder::emitSegmentRead(const GuestInstruction& g)
{
    uint16_t selector = guestSelector(segmentOperand(g.insn, g.ops));
    uint32_t size = g.insn.operand_width / 8;
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_PUSH) {
        e_.storeImm(guestAt(guestEspReg, -int32_t(size)), selector, widthOf(size));
        e_.lea(guestEspReg, at(guestEspReg, -int32_t(size)));
        return;
    }
    const ZydisDecodedOperand& dst = g.ops[0];
    if (dst.type == ZYDIS_OPERAND_TYPE_MEMORY)
        e_.storeImm(guestMemory(g, dst), selector, w16);
    else if (size == 2)
        e_.moveImm16(hostRegisterOf(dst.reg.value), selector);
    else
        e_.moveImm(hostRegisterOf(dst.reg.value), selector);
}

void BlockBuilder::emitPop(const GuestInstruction& g)
{
    uint32_t size = g.insn.operand_width / 8;
    Width w = widthOf(size);
    const ZydisDecodedOperand& op = g.ops[0];
    if (op.type == ZYDIS_OPERAND_TYPE_REGISTER) {
        Reg dst = hostRegisterOf(op.reg.value);
        if (dst == guestEspReg && size == 4) {
            e_.load(guestEspReg, guestAt(guestEspReg, 0));  // POP ESP: the value popped wins
            return;
        }
        if (dst == guestEspReg) {
            e_.load(scratchValue, guestAt(guestEspReg, 0), w16);
            e_.lea(guestEspReg, at(guestEspReg, 2));
            e_.move(guestEspReg, scratchValue, w16);
            return;
        }
        e_.load(dst, guestAt(guestEspReg, 0), w);
        e_.lea(guestEspReg, at(guestEspReg, int32_t(size)));
        return;
    }
    // POP [mem]: an ESP-based address is computed with ESP already raised.
    e_.load(scratchValue, guestAt(guestEspReg, 0), w);
    int32_t raised = hostRegisterOf(op.mem.base) == guestEspReg ? int32_t(size) : 0;
    e_.store(guestMemory(g, op, raised), scratchValue, w);
    e_.lea(guestEspReg, at(guestEspReg, int32_t(size)));
}

// PUSHAD stores the lowest slot (EDI) first, as the reference engine does,
// so that a push running off the bottom of the stack writes nothing.
void BlockBuilder::emitPushAll(const GuestInstruction& g)
{
    static constexpr Reg order[8] = {rax, rcx, rdx, rbx, guestEspReg, rbp, rsi, rdi};
    int32_t size = g.insn.operand_width / 8;
    for (int i = 7; i >= 0; --i)
        e_.store(guestAt(guestEspReg, -size * (i + 1)), order[i], widthOf(uint32_t(size)));
    e_.lea(guestEspReg, at(guestEspReg, -8 * size));
}

// POPAD: all 8 slots are read first, lowest first, so that a fault names
// the first unmapped slot and leaves every register as it was.
void BlockBuilder::emitPopAll(const GuestInstruction& g)
{
    static constexpr Reg order[8] = {rdi, rsi, rbp, noReg, rbx, rdx, rcx, rax};
    int32_t size = g.insn.operand_width / 8;
    Width w = widthOf(uint32_t(size));
    for (int i = 0; i < 8; ++i)
        e_.load(scratchValue, guestAt(guestEspReg, i * size), w);
    for (int i = 0; i < 8; ++i)
        if (order[i] != noReg)
            e_.load(order[i], guestAt(guestEspReg, i * size), w);
    e_.lea(guestEspReg, at(guestEspReg, 8 * size));
}

// PUSHFD: the host flags hold the guest's arithmetic flags and DF plus the
// host's IF; the guest's own IF, IOPL, NT, AC, ID and TF come from the context.
void BlockBuilder::emitPushFlags(const GuestInstruction& g)
{
    uint32_t size = g.insn.operand_width / 8;
    e_.byte(0x9C);  // pushfq
    e_.pop(scratchValue);
    e_.load(scratchAddress, at(contextReg, ctxVirtualFlags));
    e_.lea(scratchValue, Mem{scratchValue, scratchAddress, 1, -int32_t(hostFlagsBase & 0x200), false});
    e_.store(guestAt(guestEspReg, -int32_t(size)), scratchValue, widthOf(size));
    e_.lea(guestEspReg, at(guestEspReg, -int32_t(size)));
}

// POPFD: arithmetic flags and DF go to the host flags, NT, AC, ID and TF
// to the context. A set trap flag traps after the next instruction.
BlockBuilder::Flow BlockBuilder::emitPopFlags(const GuestInstruction& g)
{
    uint32_t size = g.insn.operand_width / 8;
    if (size == 2)
        e_.movzx16(scratchValue, guestAt(guestEspReg, 0));
    else
        e_.load(scratchValue, guestAt(guestEspReg, 0));
    e_.lea(guestEspReg, at(guestEspReg, int32_t(size)));
    // A user process cannot change IF or IOPL (POPF leaves them alone), and
    // POPF replaces the low 16 bits only.
    constexpr uint32_t fixed = 0x3200;
    uint32_t changed = (virtualFlagMask | trapFlag) & ~fixed & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
    e_.load(scratchAddress, at(contextReg, ctxVirtualFlags));
    e_.andImm(scratchAddress, (virtualFlagMask | trapFlag) & ~changed);
    e_.move(scratchSaved, scratchValue);
    e_.andImm(scratchSaved, changed);
    e_.rr({0x09}, scratchSaved, scratchAddress);  // or r13d, r11d
    e_.store(at(contextReg, ctxVirtualFlags), scratchAddress);
    e_.andImm(scratchValue, hostFlagMask);
    e_.orImm(scratchValue, hostFlagsBase);
    e_.testImm(scratchAddress, trapFlag);
    uint8_t* step = e_.jcc32(ccNE);
    e_.push(scratchValue);
    e_.byte(0x9D);  // popfq
    uint8_t* over = e_.jmp32();
    e_.bindRel32(step);
    e_.push(scratchValue);
    e_.byte(0x9D);
    e_.storeImm(at(contextReg, ctxNextEip), g.next());
    e_.storeImm(at(contextReg, ctxExitKind), uint32_t(ExitKind::Step));
    e_.jmp32(t_.stubs_.exit);
    e_.bindRel32(over);
    return Flow::Continue;
}

void BlockBuilder::emitEnter(const GuestInstruction& g)
{
    uint32_t frameSize = uint32_t(g.ops[0].imm.value.u & 0xFFFF);
    uint32_t level = uint32_t(g.ops[1].imm.value.u & 31);
    int32_t size = g.insn.operand_width / 8;
    if (level != 0) {
        emitHelper(g, uint32_t(HelperKind::EnterNested));
        return;
    }
    if (size == 4) {
        e_.store(guestAt(guestEspReg, -4), rbp);
        e_.lea(rbp, at(guestEspReg, -4));
    } else {
        e_.store(guestAt(guestEspReg, -2), rbp, w16);
        e_.lea(scratchValue, at(guestEspReg, -2));
        e_.move(rbp, scratchValue, w16);
    }
    e_.lea(guestEspReg, at(guestEspReg, -size - int32_t(frameSize)));
}

void BlockBuilder::emitLeave(const GuestInstruction& g)
{
    int32_t size = g.insn.operand_width / 8;
    Width w = widthOf(uint32_t(size));
    e_.load(scratchValue, guestAt(rbp, 0), w);
    e_.lea(guestEspReg, at(rbp, size));
    e_.move(rbp, scratchValue, w);
}

// Packs what the C++ helper needs about the instruction into context.helperOp:
// bits 0-7 HelperKind, 8-15 detail, 16-23 operand bytes, 24-31 address
// bytes, 32-39 second register or repeat prefix, 40-55 immediate, 56-63 level.
void BlockBuilder::emitHelper(const GuestInstruction& g, uint32_t kind)
{
    const ZydisDecodedInstruction& in = g.insn;
    uint64_t detail = 0, second = 0, imm = 0, level = 0;
    uint64_t operandBytes = in.operand_width / 8;
    switch (HelperKind(kind)) {
    case HelperKind::String: {
        static constexpr uint8_t byOpcode[12] = {0, 0, 1, 1, 9, 9, 2, 2, 3, 3, 4, 4};
        detail = byOpcode[in.opcode - 0xA4];
        if ((in.opcode & 1) == 0)
            operandBytes = 1;
        // The last F2/F3 counts; F2 repeats MOVS, STOS and LODS as F3 does.
        uint8_t repeat = 0;
        for (int i = 0; i < in.raw.prefix_count; ++i)
            if (in.raw.prefixes[i].value == 0xF2 || in.raw.prefixes[i].value == 0xF3)
                repeat = in.raw.prefixes[i].value;
        bool compares = detail == 1 || detail == 4;
        second = repeat == 0xF2 ? (compares ? 2 : 1) : repeat == 0xF3 ? 1 : 0;
        break;
    }
    case HelperKind::Decimal:
        switch (in.mnemonic) {
        case ZYDIS_MNEMONIC_DAA: detail = 0; break;
        case ZYDIS_MNEMONIC_DAS: detail = 1; break;
        case ZYDIS_MNEMONIC_AAA: detail = 2; break;
        case ZYDIS_MNEMONIC_AAS: detail = 3; break;
        case ZYDIS_MNEMONIC_AAM: detail = 4; break;
        default: detail = 5; break;
        }
        if (in.mnemonic == ZYDIS_MNEMONIC_AAM || in.mnemonic == ZYDIS_MNEMONIC_AAD)
            imm = g.ops[0].imm.value.u & 0xFF;
        break;
    case HelperKind::Bound:
        detail = uint64_t(guestRegisterIndex(g.ops[0].reg.value));
        emitAddressInto(scratchAddress, g, g.ops[1], 0);
        e_.store(at(contextReg, ctxHelperAddress), scratchAddress);
        break;
    case HelperKind::AdjustRpl:
        second = uint64_t(guestRegisterIndex(g.ops[1].reg.value));
        if (g.ops[0].type == ZYDIS_OPERAND_TYPE_MEMORY) {
            detail = 0xFF;
            emitAddressInto(scratchAddress, g, g.ops[0], 0);
            e_.store(at(contextReg, ctxHelperAddress), scratchAddress);
        } else {
            detail = uint64_t(guestRegisterIndex(g.ops[0].reg.value));
        }
        break;
    case HelperKind::EnterNested:
        imm = g.ops[0].imm.value.u & 0xFFFF;
        level = g.ops[1].imm.value.u & 31;
        break;
    case HelperKind::CpuId: break;
    case HelperKind::SegmentLoad: {
        // detail: 0 from a register (second), 1 from memory, 2 popped, 3 a far
        // pointer in memory whose offset goes to register `second`.
        imm = guestSelector(segmentOperand(in, g.ops));
        const ZydisDecodedOperand* source = nullptr;
        if (in.mnemonic == ZYDIS_MNEMONIC_POP) {
            detail = 2;
        } else if (in.mnemonic == ZYDIS_MNEMONIC_MOV) {
            source = &g.ops[1];
            detail = source->type == ZYDIS_OPERAND_TYPE_MEMORY ? 1 : 0;
            if (detail == 0)
                second = uint64_t(guestRegisterIndex(source->reg.value));
        } else {
            source = &g.ops[1];
            detail = 3;
            second = uint64_t(guestRegisterIndex(g.ops[0].reg.value));
        }
        if (source != nullptr && source->type == ZYDIS_OPERAND_TYPE_MEMORY) {
            emitAddressInto(scratchAddress, g, *source, 0);
            e_.store(at(contextReg, ctxHelperAddress), scratchAddress);
        }
        break;
    }
    }
    uint64_t op = uint64_t(kind) | detail << 8 | operandBytes << 16 | uint64_t(in.address_width / 8) << 24 |
                  second << 32 | imm << 40 | level << 56;
    e_.storeImm(at(contextReg, ctxHelperEip), g.eip);
    e_.storeImm(at(contextReg, ctxHelperNextEip), g.next());
    e_.storeImm(at(contextReg, ctxHelperOp), uint32_t(op));
    e_.storeImm(at(contextReg, ctxHelperOp + 4), uint32_t(op >> 32));
    e_.call32(t_.stubs_.helper);
}

}  // namespace platform::translator

#endif
