// Translation of one guest block: decoding, the instruction switch, block
// exits and faults. A block ends at the first branch; direct branches jump
// straight to their target's translation once it exists (chaining).
#if defined(__x86_64__)

#include "platform/x86_translator/instruction_classes.h"

namespace platform::translator {


// A stepping builder makes code for one instruction that hands control back afterwards. It charges
// no budget and links to no other block.
BlockBuilder::BlockBuilder(Translator& t, Emitter& e, uint32_t startEip, bool stepping)
    : t_(t), e_(e), start_(startEip), eip_(startEip), guestEnd_(startEip), stepping_(stepping)
{
}

// Fills g for the instruction at eip, or returns false with the fault to report. On failure access
// is the address that could not be fetched, or 0 when the bytes themselves are invalid.
bool BlockBuilder::decode(uint32_t eip, GuestInstruction& g, NativeFault& fault, uint32_t& access)
{
    uint32_t available = t_.memory_.committedFrom(eip);
    if (available == 0) {
        fault = NativeFault::FetchUnmapped;
        access = eip;
        return false;
    }
    g.eip = eip;
    g.bytes = t_.memory_.base() + eip;
    // The decoder must not look past committed memory. With 3 bytes left it is given 3, even
    // though an instruction may be longer.
    uint32_t length = available < ZYDIS_MAX_INSTRUCTION_LENGTH ? available : ZYDIS_MAX_INSTRUCTION_LENGTH;
    ZyanStatus status = ZydisDecoderDecodeFull(&t_.decoder_, g.bytes, length, &g.insn, g.ops);
    if (ZYAN_SUCCESS(status))
        return true;
    // The instruction runs off the end of committed memory, so the fault lies at the first missing
    // byte: with eip 0x1FFE and 2 bytes available, access is 0x2000. Running out of data with a
    // full-length window instead means an overlong, invalid instruction.
    if (status == ZYDIS_STATUS_NO_MORE_DATA && length < ZYDIS_MAX_INSTRUCTION_LENGTH) {
        fault = NativeFault::FetchUnmapped;
        access = eip + available;
        return false;
    }
    fault = NativeFault::InvalidInstruction;
    access = 0;
    t_.notes_ |= NoteUndecodable;
    return false;
}

// Translates instructions one by one until one ends the block, one can't be decoded, the limit is
// reached or the buffer is full. The exit stubs and the budget exit are placed after the body, off
// the normal path.
void BlockBuilder::build(int maxInstructions)
{
    uint8_t* budgetImm = nullptr;
    uint8_t* overBudget = nullptr;
    if (t_.options_.countInstructions && !stepping_) {
        // Charge the whole block on entry; the flags are the guest's, so keep them.
        e_.byte(0x9C);  // pushfq
        e_.rm({0x81}, 5, at(contextReg, ctxBudget), w64);  // sub qword [budget], count
        e_.u32(0);
        // The count is not known until the loop ends. The immediate is the last four bytes of the
        // instruction, so its address is kept and filled in later.
        budgetImm = e_.here() - 4;
        // Taken when the subtraction borrows: with a budget of 10 and a block of 12, none of the
        // block's instructions run.
        overBudget = e_.jcc32(ccB);
        e_.byte(0x9D);  // popfq
    }
    int count = 0;
    bool split = false;  // the block ends before a branch: the next one continues its flags
    for (;;) {
        if (count == maxInstructions) {
            split = true;
            // Gives the exit code its own fault point, so that it is attributed to the next
            // instruction and not to the last one translated.
            beginInstruction(eip_);
            if (stepping_) {
                e_.storeImm(at(contextReg, ctxNextEip), eip_);
                e_.storeImm(at(contextReg, ctxExitKind), uint32_t(ExitKind::Step));
                e_.jmp32(t_.stubs_.exit);
            } else {
                emitDirectBranch(eip_);
            }
            break;
        }
        GuestInstruction g;
        NativeFault fault = NativeFault::None;
        uint32_t access = 0;
        // Counted before decoding, so an instruction that turns into a fault is charged too.
        ++count;
        if (!decode(eip_, g, fault, access)) {
            beginInstruction(eip_);
            emitFault(fault, eip_, access);
            // Makes the range at least one byte long. An empty range would not overlap a change at
            // eip_ in Translator::forget(), and the stale fault would survive it.
            guestEnd_ = eip_ + 1;
            break;
        }
        // Reset before beginInstruction(), which copies it into the fault point.
        readsFirst_ = false;
        // Comes before notePrologue(), so that the stores emitted there also map to this
        // instruction.
        beginInstruction(g.eip);
        notePrologue(g);
        Flow flow = translate(g);
        eip_ = g.next();
        guestEnd_ = eip_;
        // After an overflow the code is incomplete. Translator::translate() finds this through
        // failed() and throws the block away.
        if (flow == Flow::End || e_.overflowed())
            break;
    }
    // Flags still undefined at a split may be read by the very next instruction, so they get the
    // stronger note. After a real block end they are merely left over.
    if (undefinedFlags_ != 0)
        t_.notes_ |= split ? NoteUndefinedFlags : NoteUndefinedFlagsLeft;
    if (budgetImm != nullptr) {
        uint32_t charged = uint32_t(count);
        // Patches the final count into the subtraction at the block's entry.
        std::memcpy(budgetImm, &charged, 4);
        e_.bindRel32(overBudget);
        // The branch was taken with the flags still on the host stack, so this path needs its own
        // pop. The exit reports start_, because nothing of the block has run.
        e_.byte(0x9D);  // popfq
        e_.storeImm(at(contextReg, ctxFaultEip), start_);
        e_.storeImm(at(contextReg, ctxExitKind), uint32_t(ExitKind::Limit));
        e_.jmp32(t_.stubs_.exit);
    }
    flushExits();
}

// Ties the host code emitted from here on to a guest instruction. If nothing was emitted since the
// last point, as after a NOP, that point is replaced. Offsets thus stay distinct and ascending, as
// the binary search in faultPointAt() needs.
void BlockBuilder::beginInstruction(uint32_t eip, int8_t spill0, int8_t spill1)
{
    uint32_t offset = uint32_t(e_.here() - t_.cache_.begin());
    std::vector<FaultPoint>& points = t_.faultPoints_;
    FaultPoint point{offset, eip, {spill0, spill1}, readsFirst_};
    if (!points.empty() && points.back().hostOffset == offset)
        points.back() = point;
    else
        points.push_back(point);
}

// Marks the kinds of state a block changes, before its first instruction
// of that kind, so that the exit saves them.
void BlockBuilder::notePrologue(const GuestInstruction& g)
{
    const ZydisDecodedInstruction& in = g.insn;
    // FISTTP is an SSE3 instruction on the x87 stack; scalar conversions
    // from memory touch only MXCSR's flags.
    bool x87 = in.meta.isa_ext == ZYDIS_ISA_EXT_X87 || hasRegisterOfClass(g, ZYDIS_REGCLASS_X87) || usesMmx(g) ||
               in.mnemonic == ZYDIS_MNEMONIC_FXSAVE || in.mnemonic == ZYDIS_MNEMONIC_FXRSTOR;
    bool sse = hasRegisterOfClass(g, ZYDIS_REGCLASS_XMM) || hasRegister(g, ZYDIS_REGISTER_MXCSR) ||
               in.mnemonic == ZYDIS_MNEMONIC_FXSAVE || in.mnemonic == ZYDIS_MNEMONIC_FXRSTOR;
    bool unusual = usesMmx(g) || isUnusualX87(in.mnemonic);
    struct Mark {
        bool wanted;
        uint32_t bit;
        int32_t field;
    };
    // Each mark is stored once per block: three FADDs in a row produce one store. The bits 1, 2
    // and 4 are just keys into touched_.
    for (const Mark& m : {Mark{x87, 1, ctxX87Touched}, Mark{sse, 2, ctxSseTouched}, Mark{unusual, 4, ctxFpuUnusual}}) {
        if (m.wanted && (touched_ & m.bit) == 0) {
            e_.storeImm(at(contextReg, m.field), 1, w8);
            touched_ |= m.bit;
        }
    }
    // FNCLEX also wipes out the stack-fault flag, the only sign of an x87
    // over- or underflow (which the emulator does not model) left to see.
    if (unusual || in.mnemonic == ZYDIS_MNEMONIC_FNCLEX)
        t_.notes_ |= NoteUnusualFpu;
    if (isApproximate(g))
        t_.notes_ |= NoteApproximate;
    // Undefined flags only matter when something reads them before they are
    // written again, or when a fault shows them.
    if (undefinedFlags_ != 0 && mayFault(g))
        t_.notes_ |= NoteUndefinedFlags;
    if (in.cpu_flags != nullptr) {
        const ZydisAccessedFlags& f = *in.cpu_flags;
        // Tested against the set left by earlier instructions, before this one's own effects are
        // added.
        if (f.tested & undefinedFlags_)
            t_.notes_ |= NoteUndefinedFlags;
        uint32_t written = f.modified | f.set_0 | f.set_1 | f.undefined;
        // Flags written here leave the set, and flags this instruction leaves undefined join it.
        // If CF and OF were undefined and an instruction sets CF but leaves AF undefined, the set
        // becomes OF and AF.
        undefinedFlags_ = ((undefinedFlags_ & ~written) | f.undefined) & hostFlagMask;
    }
    if (isAlignmentChecked(g))
        t_.notes_ |= NoteAlignment;
    if (emulatorRejects(g))
        t_.notes_ |= NoteUndecodable;
}

// Refusals come first, then instructions that need special code, and the rest is handed to
// emitUnchanged(). The result tells build() whether the block goes on.
BlockBuilder::Flow BlockBuilder::translate(const GuestInstruction& g)
{
    const ZydisDecodedInstruction& in = g.insn;
    // Refused even if the host processor could run them, so that the guest sees an invalid
    // instruction.
    if (in.attributes & (ZYDIS_ATTRIB_HAS_VEX | ZYDIS_ATTRIB_HAS_EVEX | ZYDIS_ATTRIB_HAS_XOP | ZYDIS_ATTRIB_HAS_MVEX) ||
        !allowedExtension(in.meta.isa_ext)) {
        t_.notes_ |= NoteUnsupported;
        emitFault(NativeFault::InvalidInstruction, g.eip);
        return Flow::End;
    }
    // Reported at translation time; the instruction itself never reaches the host.
    if (cannotRunInUserMode(g)) {
        t_.notes_ |= NoteUserModeOnly;
        emitFault(NativeFault::PrivilegedInstruction, g.eip);
        return Flow::End;
    }
    if (isLegacyString(g)) {
        uint32_t op = uint32_t(HelperKind::String);
        emitHelper(g, op);
        return Flow::Continue;
    }
    switch (in.mnemonic) {
    case ZYDIS_MNEMONIC_JMP: return emitJump(g);
    case ZYDIS_MNEMONIC_JB:
    case ZYDIS_MNEMONIC_JBE:
    case ZYDIS_MNEMONIC_JL:
    case ZYDIS_MNEMONIC_JLE:
    case ZYDIS_MNEMONIC_JNB:
    case ZYDIS_MNEMONIC_JNBE:
    case ZYDIS_MNEMONIC_JNL:
    case ZYDIS_MNEMONIC_JNLE:
    case ZYDIS_MNEMONIC_JNO:
    case ZYDIS_MNEMONIC_JNP:
    case ZYDIS_MNEMONIC_JNS:
    case ZYDIS_MNEMONIC_JNZ:
    case ZYDIS_MNEMONIC_JO:
    case ZYDIS_MNEMONIC_JP:
    case ZYDIS_MNEMONIC_JS:
    case ZYDIS_MNEMONIC_JZ:
    case ZYDIS_MNEMONIC_JCXZ:
    case ZYDIS_MNEMONIC_JECXZ: return emitConditional(g);
    case ZYDIS_MNEMONIC_LOOP:
    case ZYDIS_MNEMONIC_LOOPE:
    case ZYDIS_MNEMONIC_LOOPNE: return emitLoop(g);
    case ZYDIS_MNEMONIC_CALL: return emitCall(g);
    case ZYDIS_MNEMONIC_RET: return emitReturn(g);
    case ZYDIS_MNEMONIC_INT1:
        // ICEBP: the emulator treats it as an invalid opcode, and so do we.
        emitFault(NativeFault::InvalidInstruction, g.eip);
        return Flow::End;
    case ZYDIS_MNEMONIC_INT:
    case ZYDIS_MNEMONIC_INT3:
    case ZYDIS_MNEMONIC_INTO: return emitInterrupt(g);
    case ZYDIS_MNEMONIC_UD0:
    case ZYDIS_MNEMONIC_UD1:
    case ZYDIS_MNEMONIC_UD2: emitFault(NativeFault::InvalidInstruction, g.eip); return Flow::End;
    case ZYDIS_MNEMONIC_PUSH: emitPush(g); return Flow::Continue;
    case ZYDIS_MNEMONIC_POP: emitPop(g); return Flow::Continue;
    case ZYDIS_MNEMONIC_PUSHA:
    case ZYDIS_MNEMONIC_PUSHAD: emitPushAll(g); return Flow::Continue;
    case ZYDIS_MNEMONIC_POPA:
    case ZYDIS_MNEMONIC_POPAD: emitPopAll(g); return Flow::Continue;
    case ZYDIS_MNEMONIC_PUSHF:
    case ZYDIS_MNEMONIC_PUSHFD: emitPushFlags(g); return Flow::Continue;
    // Unlike the other stack instructions, this one lets its emitter decide whether the block
    // continues.
    case ZYDIS_MNEMONIC_POPF:
    case ZYDIS_MNEMONIC_POPFD: return emitPopFlags(g);
    case ZYDIS_MNEMONIC_ENTER: emitEnter(g); return Flow::Continue;
    case ZYDIS_MNEMONIC_LEAVE: emitLeave(g); return Flow::Continue;
    // These opcodes are invalid in 64-bit mode, so the host can't run them directly and a helper
    // does the work. BOUND and ARPL below are in the same position: their opcodes mean something
    // else there.
    case ZYDIS_MNEMONIC_DAA:
    case ZYDIS_MNEMONIC_DAS:
    case ZYDIS_MNEMONIC_AAA:
    case ZYDIS_MNEMONIC_AAS:
    case ZYDIS_MNEMONIC_AAM:
    case ZYDIS_MNEMONIC_AAD: emitHelper(g, uint32_t(HelperKind::Decimal)); return Flow::Continue;
    case ZYDIS_MNEMONIC_BOUND: emitHelper(g, uint32_t(HelperKind::Bound)); return Flow::Continue;
    case ZYDIS_MNEMONIC_ARPL: emitHelper(g, uint32_t(HelperKind::AdjustRpl)); return Flow::Continue;
    case ZYDIS_MNEMONIC_CPUID:
        t_.notes_ |= NoteHostDependent;
        emitHelper(g, uint32_t(HelperKind::CpuId));
        return Flow::Continue;
    case ZYDIS_MNEMONIC_RDTSC:
        t_.notes_ |= NoteHostDependent;
        emitUnchanged(g);
        return Flow::Continue;
    case ZYDIS_MNEMONIC_SALC: emitSetAlFromCarry(); return Flow::Continue;
    case ZYDIS_MNEMONIC_NOP:
    case ZYDIS_MNEMONIC_PREFETCHNTA:
    case ZYDIS_MNEMONIC_PREFETCHT0:
    case ZYDIS_MNEMONIC_PREFETCHT1:
    case ZYDIS_MNEMONIC_PREFETCHT2:
    case ZYDIS_MNEMONIC_PAUSE:
        // No effect a program can see; prefetches never fault.
        return Flow::Continue;
    case ZYDIS_MNEMONIC_BT:
    case ZYDIS_MNEMONIC_BTS:
    case ZYDIS_MNEMONIC_BTR:
    case ZYDIS_MNEMONIC_BTC:
        // With a register index the bit may lie outside the addressed operand: index 100 on a
        // dword selects bit 4 of the dword 12 bytes further on. Immediate indexes and register
        // operands don't move the address and take the general path.
        if (g.ops[0].type == ZYDIS_OPERAND_TYPE_MEMORY && g.ops[1].type == ZYDIS_OPERAND_TYPE_REGISTER) {
            emitBitTestMemory(g);
            return Flow::Continue;
        }
        break;
    case ZYDIS_MNEMONIC_FNSTENV:
    case ZYDIS_MNEMONIC_FNSAVE:
    case ZYDIS_MNEMONIC_FXSAVE:
    case ZYDIS_MNEMONIC_FLDENV:
    case ZYDIS_MNEMONIC_FRSTOR:
    case ZYDIS_MNEMONIC_FXRSTOR: emitFpuEnvironment(g); return Flow::Continue;
    default: break;
    }
    // The one-byte INC and DEC opcodes are REX prefixes in 64-bit mode, so they can't be copied.
    // Checking the opcode map keeps out 0F 40 to 0F 4F, which are conditional moves.
    if (in.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT && in.opcode >= 0x40 && in.opcode <= 0x4F) {
        emitIncDecShort(g);
        return Flow::Continue;
    }
    emitUnchanged(g);
    return Flow::Continue;
}

// For faults already known during translation. The details go into the context and the jump leaves
// the block, so code emitted after it is not reached from here.
void BlockBuilder::emitFault(NativeFault kind, uint32_t eip, uint32_t access)
{
    e_.storeImm(at(contextReg, ctxFaultKind), uint32_t(kind));
    e_.storeImm(at(contextReg, ctxFaultEip), eip);
    e_.storeImm(at(contextReg, ctxAccessAddress), access);
    e_.jmp32(t_.stubs_.faultExit);
}

void BlockBuilder::emitDirectBranch(uint32_t target)
{
    uint8_t* site = e_.jmp32();
    emitBranchTo(site, target);
}

// Points the rel32 field at site to the code for target. What can't be resolved yet is queued for
// flushExits(), and so is each branch while stepping, since a step must return to the engine.
void BlockBuilder::emitBranchTo(uint8_t* site, uint32_t target)
{
    // The block will be discarded, so there is nothing worth patching.
    if (e_.overflowed())
        return;
    if (!stepping_) {
        // Checked before the block lookup: reaching the sentinel means that the guest has
        // returned, not that there is code to translate.
        if (target == GuestMemory::sentinelAddress) {
            Emitter::patchRel32(site, t_.stubs_.sentinelExit);
            return;
        }
        // A block that jumps to its own start does not find itself here, because it is registered
        // after it is built. Such a branch starts out as a pending exit.
        if (const uint8_t* host = t_.findBlock(target)) {
            Emitter::patchRel32(site, host);
            return;
        }
    }
    exits_.push_back(Exit{site, target});
}

// Each pending exit gets a stub that names its target and its own rel32, so
// that the engine can translate the target and point the branch at it.
void BlockBuilder::flushExits()
{
    for (const Exit& x : exits_) {
        e_.bindRel32(x.site);
        e_.storeImm(at(contextReg, ctxNextEip), x.target);
        if (stepping_) {
            e_.storeImm(at(contextReg, ctxExitKind), uint32_t(ExitKind::Step));
            e_.jmp32(t_.stubs_.exit);
            continue;
        }
        // The address of the branch field is built into the stub; Translator::chain() takes such
        // an address to redirect the branch.
        e_.moveImm64(scratchValue, reinterpret_cast<uint64_t>(x.site));
        e_.store(at(contextReg, ctxExitSite), scratchValue, w64);
        e_.jmp32(t_.stubs_.branchExit);
    }
    exits_.clear();
}

// The target is in R14D. The table slot is picked by its low 16 bits; the
// slot's negated address plus the target is zero on a hit. Neither step
// touches the guest's flags.
void BlockBuilder::emitIndirectBranch()
{
    if (stepping_) {
        e_.store(at(contextReg, ctxNextEip), scratchValue);
        e_.storeImm(at(contextReg, ctxExitKind), uint32_t(ExitKind::Step));
        e_.jmp32(t_.stubs_.exit);
        return;
    }
    e_.movzx16(scratchAddress, scratchValue);
    // A table entry is 16 bytes, more than the largest x86 index scale. The slot is therefore
    // multiplied by 8 here and by 2 in the memory operands: target 0x00401234 uses slot 0x1234 at
    // offset 0x12340.
    e_.lea(scratchAddress, Mem{noReg, scratchAddress, 8, 0, false}, w64);
    // JECXZ can test no register but ECX, so RCX is set aside and put back on both the hit and the
    // miss path.
    e_.move(scratchSaved, rcx, w64);
    e_.load(rcx, Mem{contextReg, scratchAddress, 2, ctxLookup + 8, false});
    // For target 0x00401234 the stored negation is 0xFFBFEDCC, and the 32-bit sum wraps to zero.
    // LEA adds without changing flags.
    e_.lea(rcx, Mem{rcx, scratchValue, 1, 0, false});
    uint8_t* hit = e_.jecxz8();
    e_.move(rcx, scratchSaved, w64);
    e_.jmp32(t_.stubs_.lookupMiss);
    e_.bindRel8(hit);
    e_.move(rcx, scratchSaved, w64);
    // Jumps through the entry's first field, the host address; the negated guest address read
    // above sits 8 bytes after it.
    e_.jmpMem(Mem{contextReg, scratchAddress, 2, ctxLookup, false});
}

}  // namespace platform::translator

#endif
