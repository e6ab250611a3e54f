// The instruction families of generated programs: integer arithmetic,
// shifts, multiplication and division, conditions, x87, SSE, string
// operations, the stack, and the constructs that branch (jumps over code,
// loops, calls and indirect jumps) or end the program with a fault.
#include "native_differential_generator.h"

namespace nativetest {

namespace {

// Picks weighted random x86 instructions and hands them to emit, which encodes them and tracks
// which flags still hold a known value. genItems repeats genOne, which draws one family and runs
// it; a family chooses operand size, operands and mnemonic, and may emit several instructions or
// none. The families share reserved_, a bit set indexed by the register numbers below, and test it
// themselves where an instruction changes a register that did not come from writable(). Operands
// are chosen before the instruction that uses them is encoded, because choosing a memory operand
// can itself emit code.
constexpr int guestEax = 0, guestEcx = 1, guestEdx = 2, guestEbp = 5, guestEsi = 6, guestEdi = 7;

// Flags a condition code (in Jcc/SETcc/CMOVcc order) reads.
constexpr uint32_t conditionFlags[8] = {flagOF, flagCF, flagZF, flagCF | flagZF, flagSF, flagPF, flagSF | flagOF,
                                        flagZF | flagSF | flagOF};

// Both tables follow the hardware condition numbering, so an even entry and the odd one after it
// are opposites that read the same flags. This lets genConditional index conditionFlags with cc /
// 2: entry 7, SETNBE, gives 3, which is CF and ZF.
const ZydisMnemonic setccs[16] = {ZYDIS_MNEMONIC_SETO,  ZYDIS_MNEMONIC_SETNO,  ZYDIS_MNEMONIC_SETB,  ZYDIS_MNEMONIC_SETNB,
                                  ZYDIS_MNEMONIC_SETZ,  ZYDIS_MNEMONIC_SETNZ,  ZYDIS_MNEMONIC_SETBE, ZYDIS_MNEMONIC_SETNBE,
                                  ZYDIS_MNEMONIC_SETS,  ZYDIS_MNEMONIC_SETNS,  ZYDIS_MNEMONIC_SETP,  ZYDIS_MNEMONIC_SETNP,
                                  ZYDIS_MNEMONIC_SETL,  ZYDIS_MNEMONIC_SETNL,  ZYDIS_MNEMONIC_SETLE, ZYDIS_MNEMONIC_SETNLE};
const ZydisMnemonic cmovccs[16] = {
    ZYDIS_MNEMONIC_CMOVO, ZYDIS_MNEMONIC_CMOVNO, ZYDIS_MNEMONIC_CMOVB, ZYDIS_MNEMONIC_CMOVNB,
    ZYDIS_MNEMONIC_CMOVZ, ZYDIS_MNEMONIC_CMOVNZ, ZYDIS_MNEMONIC_CMOVBE, ZYDIS_MNEMONIC_CMOVNBE,
    ZYDIS_MNEMONIC_CMOVS, ZYDIS_MNEMONIC_CMOVNS, ZYDIS_MNEMONIC_CMOVP, ZYDIS_MNEMONIC_CMOVNP,
    ZYDIS_MNEMONIC_CMOVL, ZYDIS_MNEMONIC_CMOVNL, ZYDIS_MNEMONIC_CMOVLE, ZYDIS_MNEMONIC_CMOVNLE};

}  // namespace

// The count is of items, not instructions. The loop stops early once ended_ is set, because code
// placed after the ending fault would not run.
void Generator::genItems(int count)
{
    for (int i = 0; i < count && !ended_; ++i)
        genOne(false);
}

// A restricted call leaves out the families marked false in the table: x87, the stack, and those
// that branch or fault.
void Generator::genOne(bool restricted)
{
    struct Family {
        int weight;
        bool allowedRestricted;
        void (Generator::*run)();
    };
    const Family families[] = {
        {22, true, &Generator::genAlu},        {6, true, &Generator::genUnary},      {10, true, &Generator::genMoves},
        {9, true, &Generator::genShift},       {5, true, &Generator::genMulDiv},     {6, true, &Generator::genConditional},
        {6, true, &Generator::genBits},        {14, false, &Generator::genX87},      {8, true, &Generator::genSse},
        {4, true, &Generator::genString},      {5, false, &Generator::genStack},     {3, true, &Generator::genFlagOps},
        {4, false, &Generator::genBranchOver}, {2, false, &Generator::genLoop},      {2, false, &Generator::genCall},
        {2, false, &Generator::genIndirect},   {1, false, &Generator::genFault},
    };
    int total = 0;
    // The sum has to skip the same families as the selection loop below, or a draw could run off
    // the end of the table and pick nothing.
    for (const Family& f : families)
        if (!restricted || f.allowedRestricted)
            total += f.weight;
    // The weights add up to 109, or 79 when restricted. A draw of 30 passes genAlu (30 - 22 = 8)
    // and genUnary (8 - 6 = 2) and lands in genMoves, as 2 is below 10.
    int r = random(total);
    for (const Family& f : families) {
        if (restricted && !f.allowedRestricted)
            continue;
        if (r < f.weight) {
            (this->*f.run)();
            return;
        }
        r -= f.weight;
    }
}

void Generator::genAlu()
{
    static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_ADD, ZYDIS_MNEMONIC_OR,  ZYDIS_MNEMONIC_ADC,
                                        ZYDIS_MNEMONIC_SBB, ZYDIS_MNEMONIC_AND, ZYDIS_MNEMONIC_SUB,
                                        ZYDIS_MNEMONIC_XOR, ZYDIS_MNEMONIC_CMP, ZYDIS_MNEMONIC_TEST,
                                        ZYDIS_MNEMONIC_MOV};
    ZydisMnemonic m = ops[random(10)];
    int bits = chance(60) ? 32 : chance(50) ? 16 : 8;
    // CMP and TEST leave their first operand alone, so it may come from readable(), which also
    // offers EBX and ESP. The other operations need writable(), since changing EBX would move the
    // base of the memory operands.
    bool readOnly = m == ZYDIS_MNEMONIC_CMP || m == ZYDIS_MNEMONIC_TEST;
    switch (random(4)) {
    case 0:  // reg, reg
        emit(m, {reg(readOnly ? readable(bits) : writable(bits)), reg(readable(bits))});
        break;
    case 1:  // reg, imm
        emit(m, {reg(readOnly ? readable(bits) : writable(bits)), imm(interestingImmediate(bits))});
        break;
    case 2:  // reg, mem
        emit(m, {reg(readOnly ? readable(bits) : writable(bits)), integerMemory(bits / 8)});
        break;
    default: {  // mem, reg or mem, imm
        Operand target = integerMemory(bits / 8);
        // The processor accepts LOCK only on instructions that read and write memory, so CMP, TEST
        // and MOV must go through plain emit.
        bool lockable = !readOnly && m != ZYDIS_MNEMONIC_MOV;
        if (chance(50))
            lockable ? emitMaybeLocked(m, {target, reg(readable(bits))}) : emit(m, {target, reg(readable(bits))});
        else
            lockable ? emitMaybeLocked(m, {target, imm(interestingImmediate(bits))})
                     : emit(m, {target, imm(interestingImmediate(bits))});
    }
    }
}

void Generator::genUnary()
{
    static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_INC, ZYDIS_MNEMONIC_DEC, ZYDIS_MNEMONIC_NEG, ZYDIS_MNEMONIC_NOT};
    int bits = chance(60) ? 32 : chance(50) ? 16 : 8;
    // INC and DEC leave CF alone and NOT changes no flags; emit learns this from the decoder, so
    // those flags stay as known or unknown as they were.
    ZydisMnemonic m = ops[random(4)];
    Operand target = chance(60) ? reg(writable(bits)) : integerMemory(bits / 8);
    // The emulator gets the flags of LOCK NEG wrong.
    m == ZYDIS_MNEMONIC_NEG ? emit(m, {target}) : emitMaybeLocked(m, {target});
}

void Generator::genMoves()
{
    switch (random(9)) {
    case 0: {
        int bits = chance(50) ? 8 : 16;
        ZydisMnemonic m = chance(50) ? ZYDIS_MNEMONIC_MOVZX : ZYDIS_MNEMONIC_MOVSX;
        // The destination must be wider than the source: a 16-bit source forces 32 bits, while an
        // 8-bit source may go to either width.
        emit(m, {reg(writable(chance(70) || bits == 16 ? 32 : 16)), pick(bits, true)});
        break;
    }
    case 1: {
        // ESP is missing because the x86 encoding has no form with ESP as an index.
        static const ZydisRegister indexes[] = {ZYDIS_REGISTER_EAX, ZYDIS_REGISTER_ECX, ZYDIS_REGISTER_EDX,
                                                ZYDIS_REGISTER_EBX, ZYDIS_REGISTER_EBP, ZYDIS_REGISTER_ESI,
                                                ZYDIS_REGISTER_EDI, ZYDIS_REGISTER_NONE};
        ZydisRegister index = indexes[random(8)];
        // LEA only computes an address and does not touch memory, so any base register and
        // displacement will do here.
        emit(ZYDIS_MNEMONIC_LEA, {reg(writable(chance(80) ? 32 : 16)),
                                  mem(readable(32), int32_t(interestingImmediate(32)), 4, index, 1 << random(4))});
        break;
    }
    case 2: {
        int bits = chance(60) ? 32 : chance(50) ? 16 : 8;
        // XCHG writes both operands, so a register on either side has to be writable.
        emit(ZYDIS_MNEMONIC_XCHG, {reg(writable(bits)), chance(50) ? reg(writable(bits)) : integerMemory(bits / 8)});
        break;
    }
    case 3: emit(ZYDIS_MNEMONIC_BSWAP, {reg(writable(32))}); break;
    case 4:
        // CMPXCHG loads EAX, or its low part, when the comparison fails. That write is not visible
        // in the operands, so the reservation is checked here.
        if (!(reserved_ & (1u << guestEax))) {
            int bits = chance(60) ? 32 : chance(50) ? 16 : 8;
            emitMaybeLocked(ZYDIS_MNEMONIC_CMPXCHG, {chance(50) ? reg(writable(bits)) : integerMemory(bits / 8), reg(readable(bits))});
        }
        break;
    case 5: {
        int bits = chance(60) ? 32 : chance(50) ? 16 : 8;
        // XADD puts the old destination value into its second operand, which therefore must be
        // writable too.
        emitMaybeLocked(ZYDIS_MNEMONIC_XADD, {chance(50) ? reg(writable(bits)) : integerMemory(bits / 8), reg(writable(bits))});
        break;
    }
    case 6:
        // CBW and CWDE write EAX, CWD and CDQ write EDX. One check covers both registers,
        // whichever of the four is drawn.
        if (!(reserved_ & ((1u << guestEax) | (1u << guestEdx)))) {
            static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_CBW, ZYDIS_MNEMONIC_CWDE, ZYDIS_MNEMONIC_CWD,
                                                ZYDIS_MNEMONIC_CDQ};
            emit(ops[random(4)], {});
        }
        break;
    default: {
        int bits = chance(60) ? 32 : chance(50) ? 16 : 8;
        emit(ZYDIS_MNEMONIC_MOV, {reg(writable(bits)), pick(bits, true)});
    }
    }
}

// Shift and rotate counts are known here, so the flags they leave undefined
// (OF beyond a count of 1, AF, CF past the operand's width) are known too.
void Generator::genShift()
{
    static const ZydisMnemonic ops[] = {ZYDIS_MNEMONIC_SHL, ZYDIS_MNEMONIC_SHR, ZYDIS_MNEMONIC_SAR, ZYDIS_MNEMONIC_ROL,
                                        ZYDIS_MNEMONIC_ROR, ZYDIS_MNEMONIC_RCL, ZYDIS_MNEMONIC_RCR, ZYDIS_MNEMONIC_SHLD,
                                        ZYDIS_MNEMONIC_SHRD};
    ZydisMnemonic m = ops[random(9)];
    bool doubleShift = m == ZYDIS_MNEMONIC_SHLD || m == ZYDIS_MNEMONIC_SHRD;
    bool rotateCarry = m == ZYDIS_MNEMONIC_RCL || m == ZYDIS_MNEMONIC_RCR;
    bool rotate = rotateCarry || m == ZYDIS_MNEMONIC_ROL || m == ZYDIS_MNEMONIC_ROR;
    // SHLD and SHRD have no 8-bit form, so a double shift that is not 32 bits wide becomes 16 bits
    // wide.
    int bits = chance(60) ? 32 : chance(50) || doubleShift ? 16 : 8;
    int count = chance(25) ? 1 : random(32);
    // A 16-bit SHLD or SHRD by more than 16 leaves its result undefined, so its count is drawn
    // from 1 to 16. Rotates through carry stay within the operand width as well, for example 1 to
    // 8 for a byte, and 1 to 31 at 32 bits.
    if (rotateCarry || (doubleShift && bits == 16))
        count = 1 + random(bits == 32 ? 31 : bits);
    bool byCl = chance(40) && !(reserved_ & (1u << guestEcx));
    Operand target = chance(60) ? reg(writable(bits)) : integerMemory(bits / 8);
    // With no register to shift, leave before the count is loaded, so that no stray MOV to CL is
    // emitted.
    if (target.op.type == ZYDIS_OPERAND_TYPE_REGISTER && target.op.reg.value == ZYDIS_REGISTER_NONE)
        return;
    if (byCl) {
        // The count register must not be the shifted one.
        ZydisRegister r = target.op.reg.value;
        if (target.op.type == ZYDIS_OPERAND_TYPE_REGISTER &&
            (r == ZYDIS_REGISTER_ECX || r == ZYDIS_REGISTER_CX || r == ZYDIS_REGISTER_CL || r == ZYDIS_REGISTER_CH))
            return;
        // MOV changes no flags, so a carry needed by RCL or RCR survives. If the target is memory
        // indexed by ECX, the index stays in range: integerMemory has already cut ECX to 0..127,
        // and replacing CL with a count of at most 31 keeps it there.
        emit(ZYDIS_MNEMONIC_MOV, {reg(ZYDIS_REGISTER_CL), imm(count)});
    }
    Operand countOperand = byCl ? reg(ZYDIS_REGISTER_CL) : imm(count);
    int masked = count & 31;
    uint32_t undefined = masked > 1 ? flagOF : 0;
    // Rotates do not touch AF, so what is known about it carries over.
    if (!rotate)
        undefined |= flagAF;
    // SHL of a byte by 8 gives masked 8 and bits 8, so CF becomes unknown. SAR is not listed
    // because it keeps shifting in copies of the sign, which leaves CF well defined.
    if ((m == ZYDIS_MNEMONIC_SHL || m == ZYDIS_MNEMONIC_SHR) && masked >= bits)
        undefined |= flagCF;
    // A count of 0 changes no flags at all, so emit is told to keep its record as it is.
    if (doubleShift)
        emit(m, {target, reg(readable(bits)), countOperand}, undefined, masked != 0);
    else
        emit(m, {target, countOperand}, undefined, masked != 0);
}

void Generator::genMulDiv()
{
    // One-operand multiplication and division use EAX and EDX implicitly. The two- and
    // three-operand IMUL forms do not, so they are handled before this is checked.
    bool accumulatorFree = !(reserved_ & ((1u << guestEax) | (1u << guestEdx)));
    int bits = chance(60) ? 32 : chance(50) ? 16 : 8;
    int form = random(6);
    if (form == 2 && bits != 8) {
        emit(ZYDIS_MNEMONIC_IMUL, {reg(writable(bits)), pick(bits, true)});
        return;
    }
    if (form == 3 && bits != 8) {
        emit(ZYDIS_MNEMONIC_IMUL, {reg(writable(bits)), pick(bits, true), imm(interestingImmediate(bits))});
        return;
    }
    if (!accumulatorFree)
        return;
    // Forms 0 to 3 multiply, 4 is DIV and 5 is IDIV. IMUL has no 8-bit form with two or three
    // operands, so forms 2 and 3 at 8 bits arrive here and become the one-operand IMUL.
    if (form < 4) {
        emit(form == 0 ? ZYDIS_MNEMONIC_MUL : ZYDIS_MNEMONIC_IMUL, {pick(bits, true)});
        return;
    }
    // Division that does not fault: a nonzero divisor (positive for IDIV)
    // and a dividend whose quotient fits.
    static const ZydisRegister divisors[] = {ZYDIS_REGISTER_ECX, ZYDIS_REGISTER_ESI, ZYDIS_REGISTER_EDI, ZYDIS_REGISTER_EBP};
    static const ZydisRegister divisors16[] = {ZYDIS_REGISTER_CX, ZYDIS_REGISTER_SI, ZYDIS_REGISTER_DI, ZYDIS_REGISTER_BP};
    static const int divisorIndex[] = {guestEcx, guestEsi, guestEdi, guestEbp};
    // The same operand is used by up to three instructions, so its address must not change between
    // them. An index register from integerMemory could be EDX, which the dividend set-up
    // overwrites.
    Operand divisor = mem(ZYDIS_REGISTER_EBX, integerArea + random(integerAreaEnd - 4), bits / 8);
    int d = random(4);
    if (bits == 8 && chance(50) && !(reserved_ & (1u << guestEcx)))
        divisor = reg(chance(50) ? ZYDIS_REGISTER_CL : ZYDIS_REGISTER_CH);
    else if (bits != 8 && chance(50) && !(reserved_ & (1u << divisorIndex[d])))
        divisor = reg(bits == 32 ? divisors[d] : divisors16[d]);
    bool signedDivide = form == 5;
    if (signedDivide)  // a positive divisor: no INT_MIN / -1
        emit(ZYDIS_MNEMONIC_AND, {divisor, imm(bits == 32 ? 0x7FFFFFFF : bits == 16 ? 0x7FFF : 0x7F)});
    // An 8-bit signed divisor of 0x80 becomes 0 after the AND and 1 here; 0xFF becomes 0x7F and
    // stays so.
    emit(ZYDIS_MNEMONIC_OR, {divisor, imm(1)});
    // The upper half of the dividend is filled with the sign or with zeros. The quotient is then
    // no larger in magnitude than the lower half, even for a divisor of 1, and so fits.
    if (bits == 8 && signedDivide)
        emit(ZYDIS_MNEMONIC_CBW, {});
    else if (bits == 8)
        emit(ZYDIS_MNEMONIC_MOVZX, {reg(ZYDIS_REGISTER_AX), reg(ZYDIS_REGISTER_AL)});
    else if (signedDivide)
        emit(bits == 32 ? ZYDIS_MNEMONIC_CDQ : ZYDIS_MNEMONIC_CWD, {});
    else
        emit(ZYDIS_MNEMONIC_XOR, {reg(bits == 32 ? ZYDIS_REGISTER_EDX : ZYDIS_REGISTER_DX),
                                  reg(bits == 32 ? ZYDIS_REGISTER_EDX : ZYDIS_REGISTER_DX)});
    emit(signedDivide ? ZYDIS_MNEMONIC_IDIV : ZYDIS_MNEMONIC_DIV, {divisor});
}

void Generator::genConditional()
{
    int cc = random(16);
    // Give up before any operand is chosen if a needed flag is unknown. An AND emitted for a
    // memory operand below cannot spoil this check, since it leaves only AF undefined and no
    // condition reads AF.
    if (conditionFlags[cc / 2] & ~definedFlags_)
        return;
    if (chance(50))
        emit(setccs[cc], {chance(60) ? reg(writable(8)) : integerMemory(1)});
    else {
        int bits = chance(70) ? 32 : 16;
        emit(cmovccs[cc], {reg(writable(bits)), pick(bits, true)});
    }
}

void Generator::genBits()
{
    static const ZydisMnemonic tests[] = {ZYDIS_MNEMONIC_BT, ZYDIS_MNEMONIC_BTS, ZYDIS_MNEMONIC_BTR, ZYDIS_MNEMONIC_BTC};
    int bits = chance(70) ? 32 : 16;
    switch (random(4)) {
    case 0: {
        int k = random(4);
        // Entry 0, BT, only reads its target, so any register or memory will do; the others write
        // it back. An immediate bit number wraps at the operand width, so 255 means bit 31 of a
        // 32-bit operand.
        Operand target = k == 0 ? pick(bits, true) : chance(50) ? reg(writable(bits)) : integerMemory(bits / 8);
        k == 0 ? emit(tests[k], {target, imm(random(256))}) : emitMaybeLocked(tests[k], {target, imm(random(256))});
        break;
    }
    case 1: emit(tests[random(4)], {reg(writable(bits)), reg(readable(bits))}); break;
    case 2: {
        // A register bit offset reaches up to 64 bytes either side of the operand.
        ZydisRegister offset = writable(bits);
        // The AND leaves 0 to 1023 and the SUB shifts that to -512 to 511, which is -64 to +63
        // bytes. Both must succeed, or the bit access could land anywhere.
        if (offset == ZYDIS_REGISTER_NONE || !emit(ZYDIS_MNEMONIC_AND, {reg(offset), imm(0x3FF)}) ||
            !emit(ZYDIS_MNEMONIC_SUB, {reg(offset), imm(0x200)}))
            return;
        // The added 64 cancels the lowest offset of -512 bits, so the access cannot start below
        // integerArea.
        int32_t disp = integerArea + 64 + random(integerAreaEnd - 160);
        int k = random(4);
        Operand target = mem(ZYDIS_REGISTER_EBX, disp, bits / 8);
        k == 0 ? emit(tests[k], {target, reg(offset)}) : emitMaybeLocked(tests[k], {target, reg(offset)});
        break;
    }
    default:
        emit(chance(50) ? ZYDIS_MNEMONIC_BSF : ZYDIS_MNEMONIC_BSR, {reg(writable(bits)), pick(bits, true)});
    }
}

void Generator::genFlagOps()
{
    switch (random(6)) {
    case 0: emit(ZYDIS_MNEMONIC_CLC, {}); break;
    case 1: emit(ZYDIS_MNEMONIC_STC, {}); break;
    case 2: emit(ZYDIS_MNEMONIC_CMC, {}); break;
    case 3:
        // LAHF overwrites AH. It also reads five flags, so emit refuses it while one of them is
        // unknown and AH cannot receive an unpredictable bit.
        if (!(reserved_ & (1u << guestEax)))
            emit(ZYDIS_MNEMONIC_LAHF, {});
        break;
    // SAHF makes SF, ZF, AF, PF and CF known again by loading them from AH; OF keeps its state.
    case 4: emit(ZYDIS_MNEMONIC_SAHF, {}); break;
    default: emit(chance(50) ? ZYDIS_MNEMONIC_CLD : ZYDIS_MNEMONIC_STD, {}); break;
    }
}

}  // namespace nativetest
