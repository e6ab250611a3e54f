// Translation of one guest block: decoding, the instruction switch, block
// exits and faults. A block ends at the first branch; direct branches jump
// straight to their target's translation once it exists (chaining).
#if defined(__x86_64__)

#include "platform/cpu/guest_instruction_rules.h"
#include "platform/cpu/x86_64/translator_classes.h"

namespace platform::translator {


BlockBuilder::BlockBuilder(Translator& t, Emitter& e, uint32_t startEip, bool stepping)
    : t_(t), e_(e), start_(startEip), eip_(startEip), guestEnd_(startEip), stepping_(stepping),
      checked_(!stepping && t.pageChecked(startEip / GuestMemory::watchUnit()))
{
}

// A block stays inside the pages of its kind: one that checks its bytes
// does not run on into another page, and one that relies on the watch
// does not run into a page that is no longer watched.
bool BlockBuilder::leavesCheckedPages(const GuestInstruction& g) const
{
    if (stepping_)
        return false;
    const uint32_t unit = GuestMemory::watchUnit();
    uint32_t startPage = start_ / unit;
    for (uint64_t page = g.eip / unit; page <= (uint64_t(g.next()) - 1) / unit; ++page)
        if (page != startPage && (checked_ || t_.pageChecked(uint32_t(page))))
            return true;
    return false;
}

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
    uint32_t length = available < ZYDIS_MAX_INSTRUCTION_LENGTH ? available : ZYDIS_MAX_INSTRUCTION_LENGTH;
    ZyanStatus status = ZydisDecoderDecodeFull(&t_.decoder_, g.bytes, length, &g.insn, g.ops);
    if (ZYAN_SUCCESS(status))
        return true;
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

void BlockBuilder::build(int maxInstructions)
{
    uint8_t* start = e_.here();
    entry_ = start;
    uint8_t* budgetImm = nullptr;
    uint8_t* overBudget = nullptr;
    if (t_.options_.countInstructions && !stepping_) {
        // Charge the whole block on entry; the flags are the guest's, so keep them.
        e_.byte(0x9C);  // pushfq
        e_.rm({0x81}, 5, at(contextReg, ctxBudget), w64);  // sub qword [budget], count
        e_.u32(0);
        budgetImm = e_.here() - 4;
        overBudget = e_.jcc32(ccB);
        e_.byte(0x9D);  // popfq
    }
    int count = 0;
    bool split = false;  // the block ends before a branch: the next one continues its flags
    for (;;) {
        if (count == maxInstructions) {
            split = true;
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
        ++count;
        if (!decode(eip_, g, fault, access)) {
            beginInstruction(eip_);
            emitFault(fault, eip_, access);
            // Bytes after the first can make it an instruction.
            uint32_t available = t_.memory_.committedFrom(eip_);
            guestEnd_ = eip_ + std::max<uint32_t>(1, std::min<uint32_t>(available, ZYDIS_MAX_INSTRUCTION_LENGTH));
            break;
        }
        if (g.eip == start_ && !checked_ && !stepping_) {
            const uint32_t unit = GuestMemory::watchUnit();
            checked_ = t_.pageChecked((g.next() - 1) / unit);
        } else if (leavesCheckedPages(g)) {
            --count;
            split = true;
            beginInstruction(eip_);
            emitDirectBranch(eip_);
            break;
        }
        readsFirst_ = false;
        beginInstruction(g.eip);
        notePrologue(g);
        Flow flow = translate(g);
        eip_ = g.next();
        guestEnd_ = eip_;
        if (flow == Flow::End || e_.overflowed())
            break;
        if (checked_ && writesMemory(g)) {
            // A store may have changed what follows: the next block checks it.
            split = true;
            beginInstruction(eip_);
            emitDirectBranch(eip_);
            break;
        }
    }
    if (undefinedFlags_ != 0)
        t_.notes_ |= split ? NoteUndefinedFlags : NoteUndefinedFlagsLeft;
    if (budgetImm != nullptr) {
        uint32_t charged = uint32_t(count);
        std::memcpy(budgetImm, &charged, 4);
        e_.bindRel32(overBudget);
        e_.byte(0x9D);  // popfq
        e_.storeImm(at(contextReg, ctxFaultEip), start_);
        e_.storeImm(at(contextReg, ctxExitKind), uint32_t(ExitKind::Limit));
        e_.jmp32(t_.stubs_.exit);
    }
    flushExits();
    if (checked_) {
        uint8_t* body = start;
        emitCodeCheck();
        e_.jmp32(body);
    }
}

// The entry of a checked block: its guest bytes, 16 at a time, against the
// ones it was made from (stored in front of the check); any difference
// leaves as Stale before the block runs. XMM14 and XMM15 are no guest's,
// and nothing here touches the flags.
void BlockBuilder::emitCodeCheck()
{
    uint32_t length = guestEnd_ - start_;
    uint32_t readable = start_ + t_.memory_.committedFrom(start_);
    struct Window {
        uint32_t address;
        uint8_t* data;  // 16 expected bytes, then 16 of mask (0xFF: not the block's)
    };
    std::vector<Window> windows;
    while ((uintptr_t(e_.here()) & 15) != 0)
        e_.byte(0xCC);
    for (uint32_t offset = 0; offset < length; offset += 16) {
        uint32_t address = start_ + offset;
        if (uint64_t(address) + 16 > readable)
            address = readable - 16;
        Window w{address, e_.here()};
        const uint8_t* bytes = t_.memory_.hostPointer(address, 16);
        for (uint32_t i = 0; i < 16; ++i)
            e_.byte(bytes != nullptr ? bytes[i] : 0);
        for (uint32_t i = 0; i < 16; ++i)
            e_.byte(address + i >= start_ && address + i < guestEnd_ ? 0x00 : 0xFF);
        windows.push_back(w);
    }
    entry_ = e_.here();
    readsFirst_ = false;
    beginInstruction(start_);
    auto ripRelative = [&](std::initializer_list<uint8_t> op, const uint8_t* target) {
        e_.bytes(op);
        e_.u32(uint32_t(int32_t(target - (e_.here() + 4))));
    };
    for (size_t k = 0; k < windows.size(); ++k) {
        e_.bytes({0x65, 0x67, 0xF3, 0x44, 0x0F, 0x6F, 0x3C, 0x25});  // movdqu xmm15, gs:[address]
        e_.u32(windows[k].address);
        ripRelative({0x66, 0x44, 0x0F, 0x74, 0x3D}, windows[k].data);       // pcmpeqb xmm15, expected
        ripRelative({0x66, 0x44, 0x0F, 0xEB, 0x3D}, windows[k].data + 16);  // por xmm15, mask
        if (k == 0)
            e_.bytes({0x66, 0x45, 0x0F, 0x6F, 0xF7});  // movdqa xmm14, xmm15
        else
            e_.bytes({0x66, 0x45, 0x0F, 0xDB, 0xF7});  // pand xmm14, xmm15
    }
    e_.bytes({0x66, 0x45, 0x0F, 0xD7, 0xF6});  // pmovmskb r14d, xmm14
    e_.move(scratchAddress, rcx, w64);
    e_.lea(rcx, at(scratchValue, -0xFFFF));
    uint8_t* same = e_.jecxz8();
    e_.move(rcx, scratchAddress, w64);
    e_.storeImm(at(contextReg, ctxNextEip), start_);
    e_.storeImm(at(contextReg, ctxExitKind), uint32_t(ExitKind::Stale));
    e_.jmp32(t_.stubs_.exit);
    e_.bindRel8(same);
    e_.move(rcx, scratchAddress, w64);
}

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
        if (f.tested & undefinedFlags_)
            t_.notes_ |= NoteUndefinedFlags;
        uint32_t written = f.modified | f.set_0 | f.set_1 | f.undefined;
        undefinedFlags_ = ((undefinedFlags_ & ~written) | f.undefined) & hostFlagMask;
    }
    if (isAlignmentChecked(g))
        t_.notes_ |= NoteAlignment;
    if (emulatorRejects(g))
        t_.notes_ |= NoteUndecodable;
}

BlockBuilder::Flow BlockBuilder::translate(const GuestInstruction& g)
{
    const ZydisDecodedInstruction& in = g.insn;
    switch (guestRule(in, g.ops)) {
    case GuestRule::Runs: break;
    case GuestRule::Invalid: emitFault(NativeFault::InvalidInstruction, g.eip); return Flow::End;
    case GuestRule::Privileged: emitFault(NativeFault::PrivilegedInstruction, g.eip); return Flow::End;
    case GuestRule::SegmentRead: emitSegmentRead(g); return Flow::Continue;
    case GuestRule::SegmentLoad: emitHelper(g, uint32_t(HelperKind::SegmentLoad)); return Flow::Continue;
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
    case ZYDIS_MNEMONIC_POPF:
    case ZYDIS_MNEMONIC_POPFD: return emitPopFlags(g);
    case ZYDIS_MNEMONIC_ENTER: emitEnter(g); return Flow::Continue;
    case ZYDIS_MNEMONIC_LEAVE: emitLeave(g); return Flow::Continue;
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
    if (in.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT && in.opcode >= 0x40 && in.opcode <= 0x4F) {
        emitIncDecShort(g);
        return Flow::Continue;
    }
    emitUnchanged(g);
    return Flow::Continue;
}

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

void BlockBuilder::emitBranchTo(uint8_t* site, uint32_t target)
{
    if (e_.overflowed())
        return;
    if (!stepping_ && target == GuestMemory::sentinelAddress) {
        Emitter::patchRel32(site, t_.stubs_.sentinelExit);
        return;
    }
    exits_.push_back(Exit{site, target, !stepping_ && t_.findBlock(target) != nullptr});
}

// Each direct branch gets a stub that names its target and its own rel32,
// so that the engine can translate the target and point the branch at it.
// A branch to a block that exists goes there at once; its stub stays, for
// when that block is forgotten.
void BlockBuilder::flushExits()
{
    for (const Exit& x : exits_) {
        e_.bindRel32(x.site);
        const uint8_t* stub = e_.here();
        e_.storeImm(at(contextReg, ctxNextEip), x.target);
        if (stepping_) {
            e_.storeImm(at(contextReg, ctxExitKind), uint32_t(ExitKind::Step));
            e_.jmp32(t_.stubs_.exit);
            continue;
        }
        e_.moveImm64(scratchValue, reinterpret_cast<uint64_t>(x.site));
        e_.store(at(contextReg, ctxExitSite), scratchValue, w64);
        e_.jmp32(t_.stubs_.branchExit);
        if (x.chained && !e_.overflowed())
            t_.link(x.site, stub, x.target);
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
    e_.lea(scratchAddress, Mem{noReg, scratchAddress, 8, 0, false}, w64);
    e_.move(scratchSaved, rcx, w64);
    e_.load(rcx, Mem{contextReg, scratchAddress, 2, ctxLookup + 8, false});
    e_.lea(rcx, Mem{rcx, scratchValue, 1, 0, false});
    uint8_t* hit = e_.jecxz8();
    e_.move(rcx, scratchSaved, w64);
    e_.jmp32(t_.stubs_.lookupMiss);
    e_.bindRel8(hit);
    e_.move(rcx, scratchSaved, w64);
    e_.jmpMem(Mem{contextReg, scratchAddress, 2, ctxLookup, false});
}

}  // namespace platform::translator

#endif
