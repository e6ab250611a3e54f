// Generated x87, SSE, string and stack code, and the constructs that
// transfer control: jumps over code, counted loops, calls of subroutines,
// indirect jumps through registers, tables and the stack, and faults.
#include "native_differential_generator.h"

#include <cstring>

namespace nativetest {

namespace {

// Relies on the Zydis register numbers being consecutive: xmm(3) is ZYDIS_REGISTER_XMM0 + 3. The
// index must stay within 0 to 7, the registers that 32-bit code can name.
constexpr ZydisRegister xmm(int i) { return ZydisRegister(ZYDIS_REGISTER_XMM0 + i); }
constexpr ZydisRegister st(int i) { return ZydisRegister(ZYDIS_REGISTER_ST0 + i); }
// Register numbers as the instruction encoding has them, used here as bit positions in reserved_:
// guestEsi is tested as 1 << 6.
constexpr int guestEax = 0, guestEcx = 1, guestEbp = 5, guestEsi = 6, guestEdi = 7;
constexpr uint32_t conditionFlags[8] = {flagOF, flagCF, flagZF, flagCF | flagZF, flagSF, flagPF, flagSF | flagOF,
                                        flagZF | flagSF | flagOF};

// FCOMI and FUCOMI clear OF, SF and AF; the emulator leaves them as they were.
constexpr uint32_t fcomiUnmodelled = flagOF | flagSF | flagAF;

Operand poolFloatOperand(int i) { return mem(ZYDIS_REGISTER_EBX, floatPool + 4 * (i % 64), 4); }
Operand poolDoubleOperand(int i) { return mem(ZYDIS_REGISTER_EBX, doublePool + 8 * (i % 64), 8); }
// Slots are 16 bytes apart, so the widest store, a MOVUPS, fills its slot without touching the
// next. Callers pass 0 to 63 and the index wraps at 48: 50 lands in slot 2, at storeArea + 32.
Operand storeOperand(int bytes, int i) { return mem(ZYDIS_REGISTER_EBX, storeArea + 16 * (i % 48), bytes); }

}  // namespace

// Adds at most one x87 operation and keeps x87Depth_ equal to the number of registers in use when
// that code runs. A push is considered first, then a pop, then an operation that leaves the depth
// alone. Register operands are chosen from the tracked depth, so the code neither overflows the
// stack nor reads an empty register.
void Generator::genX87()
{
    int d = x87Depth_;
    int i = d > 0 ? random(d) : 0;
    int pool = random(64);
    // An empty stack forces a push, since everything below needs an operand; a full one rules it
    // out. In between, 35 percent of calls push.
    if (d < 8 && (d == 0 || chance(35))) {
        bool ok = false;
        switch (random(5)) {
        case 0: ok = emit(ZYDIS_MNEMONIC_FLD, {poolFloatOperand(pool)}); break;
        case 1: ok = emit(ZYDIS_MNEMONIC_FLD, {poolDoubleOperand(pool)}); break;
        case 2: ok = emit(ZYDIS_MNEMONIC_FILD, {integerMemory(2 << random(3))}); break;
        case 3: ok = d > 0 && emit(ZYDIS_MNEMONIC_FLD, {reg(st(i))}); break;
        default:
            // The emulator holds the other constants truncated and does not
            // round pi by the rounding mode: only exact constants here.
            ok = emit(chance(50) ? ZYDIS_MNEMONIC_FLD1 : ZYDIS_MNEMONIC_FLDZ, {});
        }
        x87Depth_ += ok;
        return;
    }
    if (d == 0)
        return;
    if (chance(30)) {  // pops
        bool ok = false;
        int popped = 1;
        switch (random(7)) {
        case 0: ok = emit(ZYDIS_MNEMONIC_FSTP, {chance(50) ? storeOperand(4, pool) : storeOperand(8, pool)}); break;
        case 1: ok = emit(ZYDIS_MNEMONIC_FISTP, {storeOperand(2 << random(3), pool)}); break;
        case 2: ok = emit(ZYDIS_MNEMONIC_FSTP, {reg(st(i))}); break;
        case 3: ok = emit(ZYDIS_MNEMONIC_FCOMP, {chance(50) ? poolFloatOperand(pool) : poolDoubleOperand(pool)}); break;
        case 4:
            if (d >= 2) {
                static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_FADDP, ZYDIS_MNEMONIC_FSUBP, ZYDIS_MNEMONIC_FSUBRP,
                                                    ZYDIS_MNEMONIC_FMULP, ZYDIS_MNEMONIC_FDIVP, ZYDIS_MNEMONIC_FDIVRP};
                // The destination is st(1) up to st(d-1): in use, and not the register that the
                // pop removes. With d = 3 that is st(1) or st(2), and after the pop the result is
                // found one place lower.
                ok = emit(ops[random(6)], {reg(st(1 + random(d - 1))), reg(st(0))});
            }
            break;
        case 5:
            if (d >= 2)
                ok = emit(chance(50) ? ZYDIS_MNEMONIC_FCOMIP : ZYDIS_MNEMONIC_FUCOMIP, {reg(st(0)), reg(st(1 + random(d - 1)))},
                          fcomiUnmodelled);
            break;
        default:
            if (d >= 2) {
                ok = emit(chance(50) ? ZYDIS_MNEMONIC_FCOMPP : ZYDIS_MNEMONIC_FUCOMPP, {});
                popped = 2;
            }
        }
        // A case that found too few registers leaves ok false, and then nothing is subtracted.
        x87Depth_ -= ok ? popped : 0;
        return;
    }
    switch (random(12)) {
    case 0: emit(ZYDIS_MNEMONIC_FST, {chance(50) ? storeOperand(4, pool) : storeOperand(8, pool)}); break;
    case 1: emit(ZYDIS_MNEMONIC_FIST, {storeOperand(chance(50) ? 2 : 4, pool)}); break;
    case 2: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_FADD, ZYDIS_MNEMONIC_FSUB, ZYDIS_MNEMONIC_FSUBR,
                                            ZYDIS_MNEMONIC_FMUL, ZYDIS_MNEMONIC_FDIV, ZYDIS_MNEMONIC_FDIVR};
        ZydisMnemonic m = ops[random(6)];
        switch (random(3)) {
        case 0: emit(m, {chance(50) ? poolFloatOperand(pool) : poolDoubleOperand(pool)}); break;
        case 1: emit(m, {reg(st(0)), reg(st(i))}); break;
        default: emit(m, {reg(st(i)), reg(st(0))}); break;
        }
        break;
    }
    case 3: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_FIADD, ZYDIS_MNEMONIC_FISUB, ZYDIS_MNEMONIC_FIMUL,
                                            ZYDIS_MNEMONIC_FIDIV, ZYDIS_MNEMONIC_FICOM};
        emit(ops[random(5)], {integerMemory(chance(50) ? 2 : 4)});
        break;
    }
    case 4: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_FCHS, ZYDIS_MNEMONIC_FABS, ZYDIS_MNEMONIC_FSQRT,
                                            ZYDIS_MNEMONIC_FRNDINT, ZYDIS_MNEMONIC_FTST, ZYDIS_MNEMONIC_FXAM};
        emit(ops[random(6)], {});
        break;
    }
    case 5:
        if (d >= 2)
            emit(ZYDIS_MNEMONIC_FXCH, {reg(st(1 + random(d - 1)))});
        break;
    case 6:
        if (chance(50))
            emit(ZYDIS_MNEMONIC_FCOM, {chance(50) ? poolFloatOperand(pool) : poolDoubleOperand(pool)});
        else
            emit(chance(50) ? ZYDIS_MNEMONIC_FCOM : ZYDIS_MNEMONIC_FUCOM, {reg(st(i))});
        break;
    case 7:
        if (d >= 2)
            emit(chance(50) ? ZYDIS_MNEMONIC_FCOMI : ZYDIS_MNEMONIC_FUCOMI, {reg(st(0)), reg(st(1 + random(d - 1)))},
                 fcomiUnmodelled);
        break;
    case 8:
        if (d >= 2) {
            static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_FCMOVB, ZYDIS_MNEMONIC_FCMOVNB, ZYDIS_MNEMONIC_FCMOVE,
                                                ZYDIS_MNEMONIC_FCMOVNE, ZYDIS_MNEMONIC_FCMOVBE, ZYDIS_MNEMONIC_FCMOVNBE,
                                                ZYDIS_MNEMONIC_FCMOVU, ZYDIS_MNEMONIC_FCMOVNU};
            emit(ops[random(8)], {reg(st(0)), reg(st(1 + random(d - 1)))});
        }
        break;
    case 9: {
        // Rounding and precision changes; exceptions stay masked.
        static const uint32_t precisions[] = {0, 2, 3};
        // The base keeps the six exception masks set; precision goes to bits 8 and 9 and rounding
        // to bits 10 and 11. Precision 2 with rounding 3 gives 0x007F | 0x0200 | 0x0C00 = 0x0E7F.
        // Precision code 1 is reserved by the processor and is not in the table.
        uint32_t cw = 0x007F | precisions[random(3)] << 8 | uint32_t(random(4)) << 10;
        // This word lies below the loop counters and ends before counterArea - 4, where genSse
        // puts its MXCSR value, so the three do not overwrite each other.
        int32_t slot = counterArea - 8;
        emit(ZYDIS_MNEMONIC_MOV, {mem(ZYDIS_REGISTER_EBX, slot, 2), imm(cw)});
        emit(ZYDIS_MNEMONIC_FLDCW, {mem(ZYDIS_REGISTER_EBX, slot, 2)});
        break;
    }
    case 10: emit(ZYDIS_MNEMONIC_FNSTCW, {storeOperand(2, pool)}); break;
    default:
        // The condition codes through AX, without the exception flags.
        if ((definedFpu_ & (fpuC0 | fpuC2 | fpuC3)) == (fpuC0 | fpuC2 | fpuC3) && !(reserved_ & (1u << guestEax))) {
            emitBytes({0xDF, 0xE0});  // fnstsw ax
            // 0x7D00 keeps C0, C2, TOP and C3 and clears C1, the busy bit and the low byte with
            // the exception flags, so bits that the emulator does not model stay out of AX. SAHF
            // can then turn C0, C2 and C3 into CF, PF and ZF.
            emit(ZYDIS_MNEMONIC_AND, {reg(ZYDIS_REGISTER_AX), imm(0x7D00)});
            if (chance(50))
                emit(ZYDIS_MNEMONIC_SAHF, {});
        }
    }
}

// When both operands of an SSE arithmetic instruction are NaNs the processor
// returns the first; the emulator may return the other. A register source
// of another register is first shifted right so that no lane of it, as a
// float or as a double, is a NaN (its exponent's top bit is cleared).
Operand Generator::nanFreeSource(int destination, int source)
{
    // Any shift of 2 to 8 clears bit 30 of each 32-bit lane: the NaN 0x7FC00000 shifted by 2
    // becomes 0x1FF00000, an ordinary number. When source and destination are the same register
    // the operands are equal, so it does not matter which one is returned.
    if (source != destination)
        emit(ZYDIS_MNEMONIC_PSRLD, {reg(xmm(source)), imm(2 + random(7))});
    return reg(xmm(source));
}

// Adds one SSE operation, at times with a preparing instruction before it. nanFreeSource emits its
// shift while the operand list is being built, so the shift lands ahead of the instruction that
// uses the register, and it changes that register for later code too.
void Generator::genSse()
{
    int a = random(8), b = random(8), pool = random(64);
    switch (random(10)) {
    case 0: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_ADDSS, ZYDIS_MNEMONIC_SUBSS, ZYDIS_MNEMONIC_MULSS,
                                            ZYDIS_MNEMONIC_DIVSS, ZYDIS_MNEMONIC_MINSS, ZYDIS_MNEMONIC_MAXSS,
                                            ZYDIS_MNEMONIC_SQRTSS, ZYDIS_MNEMONIC_MOVSS};
        emit(ops[random(8)], {reg(xmm(a)), chance(50) ? nanFreeSource(a, b) : poolFloatOperand(pool)});
        break;
    }
    case 1: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_ADDSD, ZYDIS_MNEMONIC_SUBSD, ZYDIS_MNEMONIC_MULSD,
                                            ZYDIS_MNEMONIC_DIVSD, ZYDIS_MNEMONIC_MINSD, ZYDIS_MNEMONIC_MAXSD,
                                            ZYDIS_MNEMONIC_SQRTSD, ZYDIS_MNEMONIC_MOVSD};
        emit(ops[random(8)], {reg(xmm(a)), chance(50) ? nanFreeSource(a, b) : poolDoubleOperand(pool)});
        break;
    }
    case 2: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_ADDPS, ZYDIS_MNEMONIC_MULPS, ZYDIS_MNEMONIC_SUBPD,
                                            ZYDIS_MNEMONIC_DIVPD, ZYDIS_MNEMONIC_ANDPS, ZYDIS_MNEMONIC_XORPS,
                                            ZYDIS_MNEMONIC_ORPD, ZYDIS_MNEMONIC_MAXPS, ZYDIS_MNEMONIC_SHUFPS,
                                            ZYDIS_MNEMONIC_UNPCKLPS};
        // The table order carries meaning: entries 0 to 3 are arithmetic and get a NaN-free
        // source, entry 8 is SHUFPS and needs an immediate, the rest take plain registers. A new
        // entry must respect these positions and the bound in random(10).
        int k = random(10);
        if (k == 8)
            emit(ops[k], {reg(xmm(a)), reg(xmm(b)), imm(random(256))});
        else if (k < 4)
            emit(ops[k], {reg(xmm(a)), nanFreeSource(a, b)});
        else
            emit(ops[k], {reg(xmm(a)), reg(xmm(b))});
        break;
    }
    case 3: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_PADDD,  ZYDIS_MNEMONIC_PSUBW,  ZYDIS_MNEMONIC_PMULLW,
                                            ZYDIS_MNEMONIC_PAND,   ZYDIS_MNEMONIC_PXOR,   ZYDIS_MNEMONIC_PCMPEQD,
                                            ZYDIS_MNEMONIC_PCMPGTB, ZYDIS_MNEMONIC_PUNPCKLBW, ZYDIS_MNEMONIC_PADDUSB,
                                            ZYDIS_MNEMONIC_PMADDWD};
        emit(ops[random(10)], {reg(xmm(a)), reg(xmm(b))});
        break;
    }
    case 4: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_PSLLD, ZYDIS_MNEMONIC_PSRLQ, ZYDIS_MNEMONIC_PSRAW,
                                            ZYDIS_MNEMONIC_PSHUFD};
        // Entry 3, PSHUFD, takes a source and an 8-bit immediate. The shifts get counts from 0 to
        // 39, which for the 16-bit and 32-bit lanes also covers counts wider than the lane.
        int k = random(4);
        if (k == 3)
            emit(ops[k], {reg(xmm(a)), reg(xmm(b)), imm(random(256))});
        else
            emit(ops[k], {reg(xmm(a)), imm(random(40))});
        break;
    }
    case 5:
        switch (random(4)) {
        case 0: emit(ZYDIS_MNEMONIC_CVTSI2SS, {reg(xmm(a)), pick(32, true)}); break;
        case 1: emit(ZYDIS_MNEMONIC_CVTSI2SD, {reg(xmm(a)), pick(32, true)}); break;
        case 2: emit(ZYDIS_MNEMONIC_CVTSS2SD, {reg(xmm(a)), chance(50) ? reg(xmm(b)) : poolFloatOperand(pool)}); break;
        default: emit(ZYDIS_MNEMONIC_CVTSD2SS, {reg(xmm(a)), chance(50) ? reg(xmm(b)) : poolDoubleOperand(pool)}); break;
        }
        break;
    case 6: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_CVTSS2SI, ZYDIS_MNEMONIC_CVTTSS2SI, ZYDIS_MNEMONIC_CVTSD2SI,
                                            ZYDIS_MNEMONIC_CVTTSD2SI};
        int k = random(4);
        emit(ops[k], {reg(writable(32)), chance(50) ? reg(xmm(b)) : k < 2 ? poolFloatOperand(pool) : poolDoubleOperand(pool)});
        break;
    }
    case 7: {
        static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_COMISS, ZYDIS_MNEMONIC_UCOMISS, ZYDIS_MNEMONIC_COMISD,
                                            ZYDIS_MNEMONIC_UCOMISD};
        int k = random(4);
        emit(ops[k], {reg(xmm(a)), chance(50) ? reg(xmm(b)) : k < 2 ? poolFloatOperand(pool) : poolDoubleOperand(pool)});
        break;
    }
    case 8:
        switch (random(5)) {
        case 0: emit(ZYDIS_MNEMONIC_MOVD, {reg(xmm(a)), pick(32, true)}); break;
        case 1: emit(ZYDIS_MNEMONIC_MOVD, {reg(writable(32)), reg(xmm(a))}); break;
        case 2: emit(ZYDIS_MNEMONIC_MOVDQU, {reg(xmm(a)), integerMemory(16)}); break;
        case 3: emit(ZYDIS_MNEMONIC_MOVUPS, {storeOperand(16, pool), reg(xmm(a))}); break;
        default: emit(ZYDIS_MNEMONIC_MOVSS, {storeOperand(4, pool), reg(xmm(a))}); break;
        }
        break;
    default: {
        int32_t slot = counterArea - 4;
        // 0x1F80 masks all SSE exceptions, and bits 13 and 14 select the rounding mode: mode 3
        // gives 0x7F80. Code that runs after this keeps that mode until another LDMXCSR.
        emit(ZYDIS_MNEMONIC_MOV, {mem(ZYDIS_REGISTER_EBX, slot, 4), imm(0x1F80 | random(4) << 13)});
        emit(ZYDIS_MNEMONIC_LDMXCSR, {mem(ZYDIS_REGISTER_EBX, slot, 4)});
    }
    }
}

// MOVS/STOS/LODS/CMPS/SCAS with or without a repeat prefix, in either
// direction, over ranges inside the integer area.
void Generator::genString()
{
    // All four registers are demanded whichever instruction is drawn, because ESI, EDI and ECX are
    // loaded below and LODS writes EAX.
    uint32_t needed = (1u << guestEsi) | (1u << guestEdi) | (1u << guestEcx) | (1u << guestEax);
    if (reserved_ & needed)
        return;
    static const uint8_t opcodes[] = {0xA4, 0xAA, 0xAC, 0xA6, 0xAE};  // movs stos lods cmps scas (byte forms)
    int op = random(5);
    int size = 1 << random(3);
    int repeat = random(3);  // 0 none, 1 F3, 2 F2 (for cmps/scas)
    bool compares = op >= 3;
    if (repeat == 2 && !compares)
        repeat = 1;
    int count = repeat ? random(41) : 1;
    bool down = chance(30);
    // The span is one element more than is touched. For 40 doublewords it is 164: going down from
    // the lowest start, 164, the last element is at 164 - 39 * 4 = 8, so the run does not go below
    // EBX. Going up, it ends before integerAreaEnd.
    int32_t span = count * size + size;
    int32_t room = integerAreaEnd - span;
    int32_t source = down ? span + random(room) : random(room);
    int32_t target = down ? span + random(room) : random(room);
    emit(ZYDIS_MNEMONIC_LEA, {reg(ZYDIS_REGISTER_ESI), mem(ZYDIS_REGISTER_EBX, source, 4)});
    emit(ZYDIS_MNEMONIC_LEA, {reg(ZYDIS_REGISTER_EDI), mem(ZYDIS_REGISTER_EBX, target, 4)});
    emit(ZYDIS_MNEMONIC_MOV, {reg(ZYDIS_REGISTER_ECX), imm(repeat ? count : int64_t(uint32_t(rng_())))});
    emit(down ? ZYDIS_MNEMONIC_STD : ZYDIS_MNEMONIC_CLD, {});
    // These bytes bypass emit, so the flag tracking for CMPS and SCAS has to be done by hand after
    // them.
    if (repeat)
        code_.push_back(repeat == 1 ? 0xF3 : 0xF2);
    if (size == 2)
        code_.push_back(0x66);
    code_.push_back(uint8_t(opcodes[op] + (size > 1 ? 1 : 0)));
    // With a count of 0 nothing is compared and the flags keep their old state, defined or not, so
    // they are marked as defined just when at least one element is compared.
    if (compares && count > 0)
        definedFlags_ = arithmeticFlags;
    // Otherwise the direction flag stays as set above; a later genString sets it again before its
    // own instruction.
    if (chance(70))
        emit(ZYDIS_MNEMONIC_CLD, {});
}

}  // namespace nativetest
