// Generated stack code and control flow: pushes and pops of every kind,
// PUSHAD/POPAD and ENTER/LEAVE frames, jumps over code, counted loops,
// subroutine calls (direct, through a register or a table), indirect jumps,
// and the faults that end a program.
#include "native_differential_generator.h"

namespace nativetest {

namespace {

constexpr int guestEax = 0, guestEcx = 1, guestEdx = 2, guestEbp = 5;
// Indexed by condition code / 2, since a condition and its negation read the same flags: codes 4
// (JZ) and 5 (JNZ) both give entry 2, ZF.
constexpr uint32_t conditionFlags[8] = {flagOF, flagCF, flagZF, flagCF | flagZF, flagSF, flagPF, flagSF | flagOF,
                                        flagZF | flagSF | flagOF};
// Needs a full 32-bit immediate, which ends the instruction, so the callers find the field to
// patch at here() - 4.
constexpr uint32_t placeholder = 0x7FFFFFFF;

}  // namespace

// Adds stack code and keeps pushed_ equal to the bytes the generated code has on the stack. Pops
// are drawn just while enough bytes lie above popFloor_, so a loop body or subroutine cannot take
// what its surroundings pushed. Above 256 bytes it removes 4 instead of adding more.
void Generator::genStack()
{
    if (pushed_ > 256) {
        balanceStack(4);
        return;
    }
    switch (random(9)) {
    case 0: pushed_ += emit(ZYDIS_MNEMONIC_PUSH, {reg(readable(32))}) ? 4 : 0; break;
    case 1: pushed_ += emit(ZYDIS_MNEMONIC_PUSH, {imm(interestingImmediate(32))}) ? 4 : 0; break;
    case 2: pushed_ += emit(ZYDIS_MNEMONIC_PUSH, {integerMemory(4)}) ? 4 : 0; break;
    case 3:
        // With 12 bytes pushed the displacement is 0 or 4. ESP has risen by 4 when the address is
        // formed, so the write falls in the 8 bytes that are left, never on data beyond them.
        if (pushed_ - popFloor_ >= 8 && chance(50)) {
            // POP [ESP+n] addresses with ESP already raised.
            pushed_ -= emit(ZYDIS_MNEMONIC_POP, {mem(ZYDIS_REGISTER_ESP, 4 * random((pushed_ - 4) / 4), 4)}) ? 4 : 0;
        } else if (pushed_ - popFloor_ >= 4) {
            ZydisRegister r = writable(32);
            Operand target = chance(70) ? reg(r) : mem(ZYDIS_REGISTER_EBX, integerArea + random(integerAreaEnd - 4), 4);
            pushed_ -= r != ZYDIS_REGISTER_NONE && emit(ZYDIS_MNEMONIC_POP, {target}) ? 4 : 0;
        }
        break;
    case 4: pushed_ += emit(ZYDIS_MNEMONIC_PUSH, {reg(readable(16))}) ? 2 : 0; break;
    case 5:
        // PUSHFD puts the flags into memory that is compared, so it is used only when all the
        // arithmetic flags are defined.
        if (definedFlags_ == arithmeticFlags && chance(50)) {
            pushed_ += emit(ZYDIS_MNEMONIC_PUSHFD, {}) ? 4 : 0;
        } else if (emit(ZYDIS_MNEMONIC_PUSH, {imm(int32_t((uint32_t(rng_()) & 0x0CD5) | 0x2))})) {
            // The pair leaves ESP unchanged, so pushed_ is not touched. The mask 0x0CD5 keeps the
            // trap flag out of the random value; with it set the program would trap early.
            emit(ZYDIS_MNEMONIC_POPFD, {});
            definedFlags_ = arithmeticFlags;
        }
        break;
    case 6:
        if (emit(ZYDIS_MNEMONIC_PUSHAD, {})) {
            // The saved registers (EBX among them) must come back unchanged:
            // no stack operands in between.
            int32_t saved = pushed_;
            pushed_ = 0;
            for (int n = 1 + random(4); n > 0; --n)
                genOne(true);
            emit(ZYDIS_MNEMONIC_POPAD, {});
            pushed_ = saved;
        }
        break;
    default:
        // LEAVE takes ESP from EBP, so EBP must survive the body. It is reserved below, and a
        // frame is not opened where something already holds it.
        if (!(reserved_ & (1u << guestEbp))) {
            int32_t frame = 4 * random(17);
            int32_t saved = pushed_;
            if (!emit(ZYDIS_MNEMONIC_ENTER, {imm(frame), imm(0)}))
                break;
            reserved_ |= 1u << guestEbp;
            pushed_ = frame;  // the locals; the saved EBP above them stays as it is
            for (int n = 1 + random(5); n > 0 && !ended_; --n)
                genOne(true);
            reserved_ &= ~(1u << guestEbp);
            if (!ended_)
                emit(ZYDIS_MNEMONIC_LEAVE, {});
            pushed_ = saved;
        }
    }
}

// A forward branch over a few instructions: taken or not, the code after it
// may rely only on what both paths define.
void Generator::genBranchOver()
{
    int cc = random(16);
    int kind = random(6);  // 0,1 Jcc rel32/rel8; 2,3 JMP rel32/rel8; 4 JECXZ; 5 LOOP
    // A condition on an undefined flag could go either way on the two engines, so such a branch
    // becomes an unconditional jump. In the same way a reserved ECX turns LOOP, which decrements
    // it, into JECXZ, which only reads it.
    if (kind <= 1 && (conditionFlags[cc / 2] & ~definedFlags_))
        kind = 2;
    if (kind == 5 && (reserved_ & (1u << guestEcx)))
        kind = 4;
    bool shortForm = kind == 1 || kind == 3 || kind >= 4;
    switch (kind) {
    case 0: emitBytes({0x0F, uint8_t(0x80 + cc), 0, 0, 0, 0}); break;
    case 1: emitBytes({uint8_t(0x70 + cc), 0}); break;
    case 2: emitBytes({0xE9, 0, 0, 0, 0}); break;
    case 3: emitBytes({0xEB, 0}); break;
    case 4: emitBytes({0xE3, 0}); break;
    default: emitBytes({0xE2, 0}); break;
    }
    uint32_t field = here() - (shortForm ? 1 : 4);
    uint32_t flagsAtJump = definedFlags_, fpuAtJump = definedFpu_;
    for (int n = shortForm ? 1 : 1 + random(4); n > 0; --n)
        genOne(true);
    uint32_t target = here();
    // The displacement counts from the byte after the field: with the field at 101 and the target
    // at 110 it is 8.
    if (shortForm)
        code_[field] = uint8_t(int8_t(target - (field + 1)));
    else
        patchRel32(field, target);
    bool always = kind == 2 || kind == 3;
    // After an unconditional jump the skipped code has not run, so the state at the jump holds.
    // After a conditional one a flag counts as defined if both paths define it.
    definedFlags_ = always ? flagsAtJump : definedFlags_ & flagsAtJump;
    definedFpu_ = always ? fpuAtJump : definedFpu_ & fpuAtJump;
}

// A counted loop; its counter is a frame word (DEC + JNZ) or ECX (LOOP).
void Generator::genLoop()
{
    if (nesting_ >= 2)
        return;
    bool useEcx = chance(30) && !(reserved_ & (1u << guestEcx));
    int count = 1 + random(4);
    Operand counter = mem(ZYDIS_REGISTER_EBX, counterArea + 4 * nesting_, 4);
    if (!emit(ZYDIS_MNEMONIC_MOV, {useEcx ? reg(ZYDIS_REGISTER_ECX) : counter, imm(count)}))
        return;
    if (useEcx)
        reserved_ |= 1u << guestEcx;
    uint32_t head = here();
    int depth = x87Depth_;
    int32_t pushed = pushed_, floor = popFloor_;
    // Pushes made before the loop are off limits: a pop in the body runs once per iteration, but
    // they were pushed once.
    popFloor_ = pushed_;
    // Only what every iteration defines may be used inside.
    definedFlags_ = 0;
    definedFpu_ = 0;
    ++nesting_;
    genItems(1 + random(6));
    --nesting_;
    if (!ended_) {
        // Every iteration must start at the same x87 depth and stack height as the first, because
        // the body was generated for those alone.
        balanceX87(depth);
        balanceStack(pushed_ - pushed);
    }
    popFloor_ = floor;
    if (useEcx)
        reserved_ &= ~(1u << guestEcx);
    if (ended_)
        return;
    // LOOP reaches back 128 bytes at most, counted from its own end: with 126 bytes of body the
    // displacement is -128, the last that fits. A longer body uses DEC and JNZ with a 32-bit
    // displacement.
    if (useEcx && here() + 2 - head <= 128) {
        emitBytes({0xE2, uint8_t(int8_t(head - (here() + 2)))});
        return;
    }
    emit(ZYDIS_MNEMONIC_DEC, {useEcx ? reg(ZYDIS_REGISTER_ECX) : counter});
    emitBytes({0x0F, 0x85, 0, 0, 0, 0});
    patchRel32(here() - 4, head);
}

// A call of a subroutine generated here and placed after the main code:
// direct, through a register or through a table, with stack arguments
// removed by the callee (RET n) or the caller.
void Generator::genCall()
{
    if (inSubroutine_ || nesting_ > 1)
        return;
    int arguments = random(3);
    for (int i = 0; i < arguments; ++i)
        pushed_ += emit(ZYDIS_MNEMONIC_PUSH, {imm(interestingImmediate(32))}) ? 4 : 0;
    int subroutine = int(subroutineCode_.size());
    int form = random(3);
    ZydisRegister target = writable(32);
    if (form == 1 && target == ZYDIS_REGISTER_NONE)
        form = 0;
    if (form == 0) {
        emitBytes({0xE8, 0, 0, 0, 0});
        fixups_.push_back(Fixup{here() - 4, 0, subroutine, false});
    } else if (form == 1) {
        emit(ZYDIS_MNEMONIC_MOV, {reg(target), imm(placeholder)});
        fixups_.push_back(Fixup{here() - 4, 0, subroutine, true});
        emit(ZYDIS_MNEMONIC_CALL, {reg(target)});
    } else {
        Operand slot = mem(ZYDIS_REGISTER_EBX, tableArea + 4 * random(8), 4);
        emit(ZYDIS_MNEMONIC_MOV, {slot, imm(placeholder)});
        fixups_.push_back(Fixup{here() - 4, 0, subroutine, true});
        emit(ZYDIS_MNEMONIC_CALL, {slot});
    }
    bool calleePops = chance(50);
    int32_t callerPushed = pushed_;
    std::vector<uint8_t> mainCode;
    // The emitters write to code_, so the main code is set aside and code_ starts empty for the
    // subroutine. The second swap puts it back and leaves the subroutine's bytes in mainCode. One
    // saved buffer is enough because genCall returns at once inside a subroutine.
    mainCode.swap(code_);
    subroutineCode_.emplace_back();
    int32_t callerFloor = popFloor_;
    pushed_ = 0;
    // With both at 0 the body cannot pop the return address, which lies right above its own
    // pushes.
    popFloor_ = 0;
    inSubroutine_ = true;
    genItems(1 + random(8));
    if (!ended_)
        balanceStack(pushed_);
    if (calleePops && arguments > 0)
        emitBytes({0xC2, uint8_t(4 * arguments), 0});
    else
        emitBytes({0xC3});
    inSubroutine_ = false;
    popFloor_ = callerFloor;
    code_.swap(mainCode);
    subroutineCode_[size_t(subroutine)] = std::move(mainCode);
    pushed_ = callerPushed;
    if (ended_)
        return;
    if (calleePops)
        pushed_ -= 4 * arguments;
    else
        balanceStack(4 * arguments);
}

// A jump over a few instructions through a register, a table or the stack.
void Generator::genIndirect()
{
    if (inSubroutine_)
        return;
    uint32_t flagsAtJump = definedFlags_, fpuAtJump = definedFpu_;
    uint32_t field = 0;
    ZydisRegister target = writable(32);
    int form = random(3);
    if (form == 0 && target != ZYDIS_REGISTER_NONE) {
        emit(ZYDIS_MNEMONIC_MOV, {reg(target), imm(placeholder)});
        field = here() - 4;
        emit(ZYDIS_MNEMONIC_JMP, {reg(target)});
    } else if (form == 1) {
        Operand slot = mem(ZYDIS_REGISTER_EBX, tableArea + 4 * random(8), 4);
        emit(ZYDIS_MNEMONIC_MOV, {slot, imm(placeholder)});
        field = here() - 4;
        emit(ZYDIS_MNEMONIC_JMP, {slot});
    } else {
        // RET takes the pushed address as its target, so the pair jumps and leaves ESP as it was;
        // pushed_ stays the same.
        emitBytes({0x68, 0, 0, 0, 0});  // push imm32
        field = here() - 4;
        emitBytes({0xC3});              // ret
    }
    for (int n = 1 + random(3); n > 0; --n)
        genOne(true);
    fixups_.push_back(Fixup{field, here(), -1, true});
    definedFlags_ = flagsAtJump;
    definedFpu_ = fpuAtJump;
}

// Adds nothing in 60 percent of calls. Otherwise any setup is emitted first, then end() is called,
// and the instructions that lead to the fault come last; a new case should keep that order.
void Generator::genFault()
{
    if (chance(60))
        return;
    int32_t scratch = integerArea + 4 * random(400);
    switch (random(8)) {
    case 0:
        end();
        emit(ZYDIS_MNEMONIC_MOV, {reg(ZYDIS_REGISTER_EAX), mem(ZYDIS_REGISTER_EBX, 0x10000000 + random(4096), 4)});
        break;
    case 1:
        end();
        emit(ZYDIS_MNEMONIC_MOV, {mem(ZYDIS_REGISTER_EBX, 0x20000000 + random(4096), 2), imm(1)});
        break;
    case 2:
        if (chance(50) && !(reserved_ & ((1u << guestEax) | (1u << guestEdx)))) {
            // Quotient overflow: INT_MIN / -1, or a dividend whose high half is not below the divisor.
            bool signedDivide = chance(50);
            // Signed: CDQ makes EDX:EAX -2147483648, and dividing by -1 gives 2147483648, one more
            // than fits. Unsigned: the divisor is at most 1000 and EDX at least 1000, so the
            // quotient needs more than 32 bits.
            emit(ZYDIS_MNEMONIC_MOV, {mem(ZYDIS_REGISTER_EBX, scratch, 4), imm(signedDivide ? -1 : 1 + random(1000))});
            emit(ZYDIS_MNEMONIC_MOV, {reg(ZYDIS_REGISTER_EAX), imm(signedDivide ? int32_t(0x80000000) : random(1000))});
            if (signedDivide)
                emit(ZYDIS_MNEMONIC_CDQ, {});
            else
                emit(ZYDIS_MNEMONIC_MOV, {reg(ZYDIS_REGISTER_EDX), imm(1000 + random(1000))});
            end();
            emit(signedDivide ? ZYDIS_MNEMONIC_IDIV : ZYDIS_MNEMONIC_DIV, {mem(ZYDIS_REGISTER_EBX, scratch, 4)});
            break;
        }
        emit(ZYDIS_MNEMONIC_MOV, {mem(ZYDIS_REGISTER_EBX, scratch, 4), imm(0)});
        end();
        emit(chance(50) ? ZYDIS_MNEMONIC_DIV : ZYDIS_MNEMONIC_IDIV, {mem(ZYDIS_REGISTER_EBX, scratch, 4)});
        break;
    case 3:
        end();
        emitBytes({0x0F, 0x0B});  // ud2
        break;
    case 4:
        end();
        if (chance(50))
            emitBytes({0xCC});
        else
            emitBytes({0xCD, uint8_t(random(256))});
        break;
    case 5:
        emit(ZYDIS_MNEMONIC_MOV, {reg(ZYDIS_REGISTER_EAX), imm(0x07000000 + random(4096))});
        end();
        emit(ZYDIS_MNEMONIC_JMP, {reg(ZYDIS_REGISTER_EAX)});
        break;
    case 6:
        // Running off the bottom of the native stack.
        emit(ZYDIS_MNEMONIC_MOV, {reg(ZYDIS_REGISTER_ESP), imm(int32_t(platform::GuestMemory::stackBottom + 8))});
        end();
        // Two pushes fit in the 8 bytes above stackBottom; the third writes below it and faults.
        for (int i = 0; i < 3; ++i)
            emit(ZYDIS_MNEMONIC_PUSH, {reg(ZYDIS_REGISTER_EAX)});
        break;
    default:
        emit(ZYDIS_MNEMONIC_MOV, {mem(ZYDIS_REGISTER_EBX, scratch, 4), imm(10)});
        emit(ZYDIS_MNEMONIC_MOV, {mem(ZYDIS_REGISTER_EBX, scratch + 4, 4), imm(20)});
        // 100 lies outside the bounds 10 and 20 stored just before, so BOUND raises its exception.
        emit(ZYDIS_MNEMONIC_MOV, {reg(ZYDIS_REGISTER_EAX), imm(100)});
        end();
        emit(ZYDIS_MNEMONIC_BOUND, {reg(ZYDIS_REGISTER_EAX), mem(ZYDIS_REGISTER_EBX, scratch, 8)});
    }
}

}  // namespace nativetest
