// The stubs at the start of the code cache: entering guest code from C++,
// the exits back to the engine, and the call into C++ helpers. They switch
// between the host's and the guest's register, flag, x87 and SSE state.
#if defined(__x86_64__)

#include "platform/cpu/x86_64/translator.h"

namespace platform::translator {

namespace {

constexpr Reg guestRegs[8] = {rax, rcx, rdx, rbx, guestEspReg, rbp, rsi, rdi};

void saveGuestRegisters(Emitter& e)
{
    for (int i = 0; i < 8; ++i)
        e.store(at(contextReg, ctxGpr(i)), guestRegs[i]);
}

void loadGuestRegisters(Emitter& e)
{
    for (int i = 0; i < 8; ++i)
        e.load(guestRegs[i], at(contextReg, ctxGpr(i)));
}

void saveXmm(Emitter& e)
{
    for (int i = 0; i < 8; ++i)
        e.rm({0x0F, 0x11}, i, at(contextReg, ctxXmm + 16 * i));
}

void loadXmm(Emitter& e)
{
    for (int i = 0; i < 8; ++i)
        e.rm({0x0F, 0x10}, i, at(contextReg, ctxXmm + 16 * i));
}

void fldcw(Emitter& e, int32_t field) { e.rm({0xD9}, 5, at(contextReg, field)); }
void fnstcw(Emitter& e, int32_t field) { e.rm({0xD9}, 7, at(contextReg, field)); }
void ldmxcsr(Emitter& e, int32_t field) { e.rm({0x0F, 0xAE}, 2, at(contextReg, field)); }
void stmxcsr(Emitter& e, int32_t field) { e.rm({0x0F, 0xAE}, 3, at(contextReg, field)); }

void setExitKind(Emitter& e, ExitKind kind) { e.storeImm(at(contextReg, ctxExitKind), uint32_t(kind)); }

// The guest's arithmetic flags and DF into the host flags, without POPFQ
// (which costs more than the rest of the entry): DF by STD, OF by an
// addition that overflows exactly when it is set, the rest by SAHF. The
// host runs with DF clear. Clobbers RAX and RCX.
void loadGuestFlags(Emitter& e)
{
    e.load(rax, at(contextReg, ctxFlags));
    e.bytes({0xF6, 0xC4, 0x04});  // test ah, 4 (DF)
    uint8_t* noDirection = e.jcc32(ccE);
    e.byte(0xFD);  // std
    e.bindRel32(noDirection);
    e.move(rcx, rax);
    e.bytes({0xC1, 0xE9, 0x0B});  // shr ecx, 11
    e.bytes({0x83, 0xE1, 0x01});  // and ecx, 1: OF
    e.bytes({0x88, 0xC4});        // mov ah, al: SF ZF AF PF CF
    e.bytes({0x88, 0xC8});        // mov al, cl
    e.bytes({0x04, 0x7F});        // add al, 0x7F: overflows when OF was set
    e.byte(0x9E);                 // sahf
}

// C++ calls enter(context, target) with the System V convention.
void writeEnter(Emitter& e)
{
    for (Reg r : {rbx, rbp, r12, r13, r14, r15})
        e.push(r);
    e.bytes({0x48, 0x83, 0xEC, 0x08});  // sub rsp, 8: keeps the host stack 16-byte aligned
    e.move(contextReg, rdi, w64);
    e.store(at(contextReg, ctxHostStack), rsp, w64);
    e.move(scratchValue, rsi, w64);

    // The host's x87 stack is empty here (the calling convention says so):
    // either only the control word differs, or the guest left registers in
    // use and its whole state comes back.
    fnstcw(e, ctxHostFcw);
    e.cmpByte(at(contextReg, ctxFpuSaved), 0);
    uint8_t* restoreFull = e.jcc32(ccNE);
    fldcw(e, ctxGuestFcw);
    uint8_t* fpuReady = e.jmp32();
    e.bindRel32(restoreFull);
    e.rm({0xDD}, 4, at(contextReg, ctxFpuImage));  // frstor
    e.storeImm(at(contextReg, ctxFpuSaved), 0, w8);
    e.bindRel32(fpuReady);
    // LDMXCSR costs as much as a trivial chunk: skipped when the host's
    // MXCSR is already the guest's (0x1F80 for both, most of the time).
    stmxcsr(e, ctxHostMxcsr);
    e.load(rax, at(contextReg, ctxHostMxcsr));
    e.rm({0x3B}, rax, at(contextReg, ctxGuestMxcsr));  // cmp eax, [guestMxcsr]
    uint8_t* sameMxcsr = e.jcc32(ccE);
    ldmxcsr(e, ctxGuestMxcsr);
    e.bindRel32(sameMxcsr);
    loadXmm(e);

    loadGuestFlags(e);
    loadGuestRegisters(e);
    e.jmpReg(scratchValue);
}

// Leaves guest code: registers and flags are already in the context.
void writeExitSaved(Emitter& e, Stubs& stubs)
{
    stubs.exitSaved = e.here();
    e.byte(0xFC);  // cld: the host expects the direction flag clear

    e.cmpByte(at(contextReg, ctxSseTouched), 0);
    uint8_t* noSse = e.jcc32(ccE);
    stmxcsr(e, ctxGuestMxcsr);
    saveXmm(e);
    e.bindRel32(noSse);
    // The host gets its own control bits back. Its exception flags are
    // nobody's business: when the control bits agree, the unit keeps the
    // guest's flags, so that the next entry finds the guest's MXCSR there.
    e.load(rax, at(contextReg, ctxGuestMxcsr));
    e.rm({0x33}, rax, at(contextReg, ctxHostMxcsr));  // xor eax, [hostMxcsr]
    e.testImm(rax, 0xFFC0);
    uint8_t* sameMxcsr = e.jcc32(ccE);
    ldmxcsr(e, ctxHostMxcsr);
    e.bindRel32(sameMxcsr);

    // The x87 stack was empty on entry. When only pushes and pops ran, no
    // stack fault was flagged and TOP is back where it was, it is either
    // empty again or full (eight more pushes than pops): the tag word
    // tells. Empty: keep the status word and switch the control word.
    // Otherwise save everything (FNSAVE also leaves the host a clean unit).
    e.cmpByte(at(contextReg, ctxX87Touched), 0);
    uint8_t* noX87 = e.jcc32(ccE);
    e.bytes({0xDF, 0xE0});  // fnstsw ax
    e.store(at(contextReg, ctxGuestFsw), rax, w16);
    fnstcw(e, ctxGuestFcw);
    e.cmpByte(at(contextReg, ctxFpuUnusual), 0);
    uint8_t* slow1 = e.jcc32(ccNE);
    e.xorWord(rax, at(contextReg, ctxEntryFsw));
    e.bytes({0x66, 0xA9, 0x00, 0x38});  // test ax, 0x3800 (TOP)
    uint8_t* slow2 = e.jcc32(ccNE);
    e.testWord(at(contextReg, ctxGuestFsw), 0x0040);  // stack fault
    uint8_t* slow3 = e.jcc32(ccNE);
    e.rm({0xD9}, 6, at(contextReg, ctxFpuImage));  // fnstenv: the image is free while fpuSaved is 0
    e.movzx16(rax, at(contextReg, ctxFpuImage + 8));
    e.aluImm(7, rax, 0xFFFF);  // cmp eax, 0xFFFF: every register empty
    uint8_t* full = e.jcc32(ccNE);
    e.testWord(at(contextReg, ctxGuestFsw), 0x0080);  // an unmasked exception is pending
    uint8_t* noPending = e.jcc32(ccE);
    e.bytes({0xDB, 0xE2});  // fnclex, or the host's next x87 instruction would trap
    e.bindRel32(noPending);
    uint8_t* fpuDone = e.jmp32();

    e.bindRel32(full);
    fldcw(e, ctxGuestFcw);  // FNSTENV masked every exception
    e.bindRel32(slow1);
    e.bindRel32(slow2);
    e.bindRel32(slow3);
    e.rm({0xDD}, 6, at(contextReg, ctxFpuImage));  // fnsave
    e.storeImm(at(contextReg, ctxFpuSaved), 1, w8);
    e.bindRel32(noX87);
    e.bindRel32(fpuDone);
    fldcw(e, ctxHostFcw);

    e.load(rax, at(contextReg, ctxExitKind));
    e.load(rsp, at(contextReg, ctxHostStack), w64);
    e.bytes({0x48, 0x83, 0xC4, 0x08});  // add rsp, 8
    for (Reg r : {r15, r14, r13, r12, rbp, rbx})
        e.pop(r);
    e.ret();
}

void writeExit(Emitter& e, Stubs& stubs)
{
    stubs.exit = e.here();
    saveGuestRegisters(e);
    e.byte(0x9C);  // pushfq
    e.pop(rax);
    e.store(at(contextReg, ctxFlags), rax);
    writeExitSaved(e, stubs);  // falls through
}

void writeKindExit(Emitter& e, const uint8_t*& stub, ExitKind kind, const Stubs& stubs)
{
    stub = e.here();
    setExitKind(e, kind);
    e.jmp32(stubs.exit);
}

// Called from translated code (CALL rel32). Runs the C++ helper with the
// guest state in the context, then resumes the guest, or leaves when the
// helper faulted or wrote to guest code.
void writeHelper(Emitter& e, Stubs& stubs)
{
    stubs.helper = e.here();
    saveGuestRegisters(e);
    e.byte(0x9C);  // pushfq
    e.pop(rax);
    e.store(at(contextReg, ctxFlags), rax);
    e.byte(0xFC);  // cld
    saveXmm(e);
    stmxcsr(e, ctxGuestMxcsr);
    ldmxcsr(e, ctxHostMxcsr);
    e.move(rbx, rsp, w64);
    e.bytes({0x48, 0x83, 0xE4, 0xF0});  // and rsp, -16
    e.move(rdi, contextReg, w64);
    e.callMem(at(contextReg, ctxHelperFunction));
    e.move(rsp, rbx, w64);
    ldmxcsr(e, ctxGuestMxcsr);
    loadXmm(e);
    e.bytes({0x85, 0xC0});  // test eax, eax
    uint8_t* leave = e.jcc32(ccNE);
    e.load(rax, at(contextReg, ctxFlags));
    e.push(rax);
    e.byte(0x9D);  // popfq
    loadGuestRegisters(e);
    e.ret();
    // The helper set the exit kind: a fault, or a resume after it wrote guest code.
    e.bindRel32(leave);
    e.jmp32(stubs.exitSaved);
}

}  // namespace

bool writeStubs(Emitter& e, Stubs& stubs)
{
    stubs.enter = reinterpret_cast<Stubs::EnterFunction>(e.here());
    writeEnter(e);
    writeExit(e, stubs);
    writeKindExit(e, stubs.branchExit, ExitKind::Branch, stubs);
    writeKindExit(e, stubs.sentinelExit, ExitKind::Returned, stubs);
    writeKindExit(e, stubs.faultExit, ExitKind::Fault, stubs);
    stubs.lookupMiss = e.here();
    e.store(at(contextReg, ctxNextEip), scratchValue);
    setExitKind(e, ExitKind::Lookup);
    e.jmp32(stubs.exit);
    writeHelper(e, stubs);
    return !e.overflowed();
}

}  // namespace platform::translator

#endif
