// The random program generator: encoding through Zydis, the bookkeeping of
// defined flags, x87 depth and pushed bytes, and the layout of a program
// (main code, then the subroutines it calls, then fix-ups).
#include "native_differential_generator.h"

#include <cstring>

namespace nativetest {

// Builds a random 32-bit x86 program together with a mask of the state that is predictable when it
// finishes. Each instruction passes through emit, which encodes it, decodes it again to see which
// flags it uses, and refuses it if it would read an undefined one. Helpers supply registers,
// memory operands and immediates within the limits set by reserved_ and pushed_. generate fills
// the constant pools, emits the main code, restores the stack, appends the subroutines, and only
// then patches addresses, since the subroutine positions are not known earlier.
Operand reg(ZydisRegister r)
{
    Operand o;
    o.op.type = ZYDIS_OPERAND_TYPE_REGISTER;
    o.op.reg.value = r;
    return o;
}

Operand imm(int64_t value)
{
    Operand o;
    o.op.type = ZYDIS_OPERAND_TYPE_IMMEDIATE;
    o.op.imm.s = value;
    return o;
}

// Without an index the scale is forced to 0, so a caller such as the LEA case may pass a scale
// along with ZYDIS_REGISTER_NONE.
Operand mem(ZydisRegister base, int32_t disp, int bytes, ZydisRegister index, int scale)
{
    Operand o;
    o.op.type = ZYDIS_OPERAND_TYPE_MEMORY;
    o.op.mem.base = base;
    o.op.mem.index = index;
    o.op.mem.scale = uint8_t(index == ZYDIS_REGISTER_NONE ? 0 : scale);
    o.op.mem.displacement = disp;
    o.op.mem.size = uint16_t(bytes);
    return o;
}

namespace {

uint32_t fpuBits(ZydisAccessedFlagsMask m)
{
    return (m & ZYDIS_FPUFLAG_C0 ? fpuC0 : 0) | (m & ZYDIS_FPUFLAG_C1 ? fpuC1 : 0) |
           (m & ZYDIS_FPUFLAG_C2 ? fpuC2 : 0) | (m & ZYDIS_FPUFLAG_C3 ? fpuC3 : 0);
}

// Values that exercise rounding, signs, zeros, infinities and denormals.
uint32_t poolFloat(std::mt19937_64& rng, int i)
{
    static const float fixed[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.0f, 1e10f, -7.25f, 1.0f / 3, 3.14159265f,
                                  1e-40f, 1e30f, -2.5e-12f, 65535.5f, 0.1f, 123456789.0f};
    float v;
    if (i < int(sizeof fixed / sizeof fixed[0])) {
        v = fixed[i];
    } else {
        // The mask keeps the sign and the fraction, and the exponent field is drawn from 100 to
        // 154. With the bias of 127 this gives powers from 2^-27 to 2^27, so these values are all
        // normal numbers.
        uint32_t bits = (uint32_t(rng()) & 0x807FFFFF) | (uint32_t(100 + rng() % 55) << 23);
        std::memcpy(&v, &bits, 4);
    }
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

uint64_t poolDouble(std::mt19937_64& rng, int i)
{
    static const double fixed[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e100, -7.25, 1.0 / 3, 3.141592653589793,
                                   4.9e-320, 1e300, -2.5e-12, 65535.5, 0.1, 1234567890123.0};
    double v;
    if (i < int(sizeof fixed / sizeof fixed[0])) {
        v = fixed[i];
    } else {
        // The exponent field runs from 900 to 1149, which is 2^-123 to 2^126 with the bias of
        // 1023. Such a value also stays within the normal range of a float when it is converted.
        uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) | (uint64_t(900 + rng() % 250) << 52);
        std::memcpy(&v, &bits, 8);
    }
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits;
}

}  // namespace

Generator::Generator(std::mt19937_64& rng, uint32_t codeBase) : rng_(rng), codeBase_(codeBase)
{
    ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
}

// LOCK is only valid with a memory destination, so the prefix is considered only when the first
// operand is memory.
bool Generator::emitMaybeLocked(ZydisMnemonic m, std::initializer_list<Operand> operands)
{
    bool memory = operands.size() > 0 && operands.begin()->op.type == ZYDIS_OPERAND_TYPE_MEMORY;
    return emit(m, operands, 0, true, memory && chance(20));
}

// On false nothing has been appended and the flag records are unchanged, so a caller may ignore a
// refusal unless later instructions depend on this one. Pass extraUndefined for flags that become
// undefined through operand values the decoder cannot judge, such as a count held in CL.
bool Generator::emit(ZydisMnemonic m, std::initializer_list<Operand> operands, uint32_t extraUndefined,
                     bool updatesFlags, bool locked)
{
    ZydisEncoderRequest request{};
    request.machine_mode = ZYDIS_MACHINE_MODE_LEGACY_32;
    request.mnemonic = m;
    if (locked)
        request.prefixes = ZYDIS_ATTRIB_HAS_LOCK;
    for (const Operand& o : operands)
        request.operands[request.operand_count++] = o.op;
    uint8_t bytes[ZYDIS_MAX_INSTRUCTION_LENGTH];
    ZyanUSize length = sizeof bytes;
    if (!ZYAN_SUCCESS(ZydisEncoderEncodeInstruction(&request, bytes, &length)))
        return false;
    ZydisDecodedInstruction in;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, bytes, length, &in, ops)))
        return false;
    // A flag pointer may be null for an instruction that uses no flags of that kind. Refusing
    // reads of undefined flags keeps unpredictable bits from spreading into registers, memory or
    // branches.
    uint32_t tested = in.cpu_flags ? in.cpu_flags->tested & arithmeticFlags : 0;
    uint32_t fpuTested = in.fpu_flags ? fpuBits(in.fpu_flags->tested) : 0;
    if ((tested & ~definedFlags_) || (fpuTested & ~definedFpu_))
        return false;
    code_.insert(code_.end(), bytes, bytes + length);
    if (!updatesFlags)
        return true;
    if (in.cpu_flags) {
        const ZydisAccessedFlags& f = *in.cpu_flags;
        // Undefined flags count as written, so that an earlier known value is forgotten. After SHL
        // by 3, OF and AF drop out of definedFlags_ while CF, ZF, SF and PF are in it; flags the
        // instruction does not touch keep their state.
        uint32_t written = (f.modified | f.set_0 | f.set_1 | f.undefined | extraUndefined) & arithmeticFlags;
        uint32_t undefined = (f.undefined | extraUndefined) & arithmeticFlags;
        definedFlags_ = (definedFlags_ & ~written) | (written & ~undefined);
    }
    if (in.fpu_flags) {
        const ZydisAccessedFlags& f = *in.fpu_flags;
        uint32_t written = fpuBits(f.modified | f.set_0 | f.set_1 | f.undefined);
        uint32_t undefined = fpuBits(f.undefined);
        definedFpu_ = (definedFpu_ & ~written) | (written & ~undefined);
    }
    return true;
}

// Raw bytes skip the flag check and all bookkeeping, so the caller has to account for their
// effects.
void Generator::emitBytes(std::initializer_list<uint8_t> bytes) { code_.insert(code_.end(), bytes); }

void Generator::patchRel32(uint32_t field, uint32_t target)
{
    // The displacement counts from the end of its four bytes. For a field at 11 and a target of 40
    // it is 40 - 15 = 25; for a field at 40 and a target of 10 the subtraction wraps and the cast
    // gives -34.
    int32_t rel = int32_t(target - (field + 4));
    std::memcpy(code_.data() + field, &rel, 4);
}

// EBX and ESP are not offered, because memory operands and the stack depend on them. After 16
// reserved draws the result is ZYDIS_REGISTER_NONE, which callers must expect.
ZydisRegister Generator::writable(int bits)
{
    static const ZydisRegister r32[] = {ZYDIS_REGISTER_EAX, ZYDIS_REGISTER_ECX, ZYDIS_REGISTER_EDX,
                                        ZYDIS_REGISTER_ESI, ZYDIS_REGISTER_EDI, ZYDIS_REGISTER_EBP};
    static const ZydisRegister r16[] = {ZYDIS_REGISTER_AX, ZYDIS_REGISTER_CX, ZYDIS_REGISTER_DX,
                                        ZYDIS_REGISTER_SI, ZYDIS_REGISTER_DI, ZYDIS_REGISTER_BP};
    static const ZydisRegister r8[] = {ZYDIS_REGISTER_AL, ZYDIS_REGISTER_CL, ZYDIS_REGISTER_DL,
                                       ZYDIS_REGISTER_AH, ZYDIS_REGISTER_CH, ZYDIS_REGISTER_DH};
    static const int index32[] = {0, 1, 2, 6, 7, 5};
    // AH, CH and DH belong to registers 0, 1 and 2, so reserving EAX protects AH as well as AL.
    static const int index8[] = {0, 1, 2, 0, 1, 2};
    for (int tries = 0; tries < 16; ++tries) {
        int i = random(6);
        int guest = bits == 8 ? index8[i] : index32[i];
        if (reserved_ & (1u << guest))
            continue;
        return bits == 32 ? r32[i] : bits == 16 ? r16[i] : r8[i];
    }
    return ZYDIS_REGISTER_NONE;
}

// Reserved registers are allowed here, since reading does not disturb them. The result must not be
// used as a destination.
ZydisRegister Generator::readable(int bits)
{
    static const ZydisRegister r32[] = {ZYDIS_REGISTER_EAX, ZYDIS_REGISTER_ECX, ZYDIS_REGISTER_EDX, ZYDIS_REGISTER_EBX,
                                        ZYDIS_REGISTER_ESP, ZYDIS_REGISTER_EBP, ZYDIS_REGISTER_ESI, ZYDIS_REGISTER_EDI};
    static const ZydisRegister r16[] = {ZYDIS_REGISTER_AX, ZYDIS_REGISTER_CX, ZYDIS_REGISTER_DX, ZYDIS_REGISTER_BX,
                                        ZYDIS_REGISTER_SP, ZYDIS_REGISTER_BP, ZYDIS_REGISTER_SI, ZYDIS_REGISTER_DI};
    static const ZydisRegister r8[] = {ZYDIS_REGISTER_AL, ZYDIS_REGISTER_CL, ZYDIS_REGISTER_DL, ZYDIS_REGISTER_BL,
                                       ZYDIS_REGISTER_AH, ZYDIS_REGISTER_CH, ZYDIS_REGISTER_DH, ZYDIS_REGISTER_BH};
    int i = random(8);
    return bits == 32 ? r32[i] : bits == 16 ? r16[i] : r8[i];
}

// A memory operand in the integer area: EBX-based, indexed through a
// register first cut down to 0..127, or a slot this function pushed.
Operand Generator::integerMemory(int bytes)
{
    int form = random(8);
    if (form == 0) {
        ZydisRegister index = writable(32);
        if (index != ZYDIS_REGISTER_NONE && emit(ZYDIS_MNEMONIC_AND, {reg(index), imm(0x7F)})) {
            int scale = 1 << random(4);
            // The largest index of 127 at scale 8 adds 1016 bytes, and the range of the
            // displacement is shortened by that much. The AND changes flags, so the operand has to
            // be ready before its instruction is checked.
            return mem(ZYDIS_REGISTER_EBX, integerArea + random(integerAreaEnd - 127 * 8 - bytes), bytes, index, scale);
        }
    }
    if (form == 1 && pushed_ >= bytes + 4) {
        // With 8 bytes pushed and a 4-byte operand the offset is 0 to 4, so the access ends inside
        // the pushed bytes and does not reach the return address.
        int32_t disp = random(pushed_ - bytes + 1);
        return mem(ZYDIS_REGISTER_ESP, disp, bytes);
    }
    return mem(ZYDIS_REGISTER_EBX, integerArea + random(integerAreaEnd - bytes), bytes);
}

Operand Generator::pick(int bits, bool allowMemory)
{
    if (allowMemory && chance(35))
        return integerMemory(bits / 8);
    return reg(readable(bits));
}

int64_t Generator::interestingImmediate(int bits)
{
    static const int64_t values[] = {0, 1, -1, 2, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 31, 32, 33};
    // The result is cut to the operand width and sign-extended: 0x80 becomes -128 at 8 bits, and
    // 0xFFFF becomes -1 at 16 bits.
    int64_t v = chance(50) ? values[random(int(sizeof values / sizeof values[0]))] : int64_t(uint32_t(rng_()));
    if (bits == 8)
        return int8_t(v);
    if (bits == 16)
        return int16_t(v);
    return int32_t(v);
}

// Releases bytes from the stack with LEA or POP, neither of which changes flags, so definedFlags_
// remains correct. For 6 bytes the second way does one POP and then a LEA of 2.
void Generator::balanceStack(int32_t bytes)
{
    if (bytes == 0)
        return;
    if (chance(50)) {
        emit(ZYDIS_MNEMONIC_LEA, {reg(ZYDIS_REGISTER_ESP), mem(ZYDIS_REGISTER_ESP, bytes, 4)});
    } else {
        for (int32_t left = bytes; left >= 4; left -= 4) {
            ZydisRegister r = writable(32);
            // With no register free to pop into, the slot is skipped instead.
            if (r == ZYDIS_REGISTER_NONE)
                emit(ZYDIS_MNEMONIC_LEA, {reg(ZYDIS_REGISTER_ESP), mem(ZYDIS_REGISTER_ESP, 4, 4)});
            else
                emit(ZYDIS_MNEMONIC_POP, {reg(r)});
        }
        if (bytes % 4)
            emit(ZYDIS_MNEMONIC_LEA, {reg(ZYDIS_REGISTER_ESP), mem(ZYDIS_REGISTER_ESP, bytes % 4, 4)});
    }
    pushed_ -= bytes;
}

// Brings the x87 stack to the given depth by popping or by pushing zeros. The count moves only
// after a successful emit, and a refusal ends the loop instead of repeating forever.
void Generator::balanceX87(int depth)
{
    while (x87Depth_ > depth && emit(ZYDIS_MNEMONIC_FSTP, {reg(ZYDIS_REGISTER_ST0)}))
        --x87Depth_;
    while (x87Depth_ < depth && emit(ZYDIS_MNEMONIC_FLDZ, {}))
        ++x87Depth_;
}

GeneratedProgram Generator::generate()
{
    GeneratedProgram program;
    for (int i = 0; i < 64; ++i) {
        program.frameWords.push_back({uint32_t(floatPool + 4 * i), poolFloat(rng_, i)});
        uint64_t d = poolDouble(rng_, i);
        // Each double is stored as two 32-bit words, the low one first, as x86 expects in memory.
        program.frameWords.push_back({uint32_t(doublePool + 8 * i), uint32_t(d)});
        program.frameWords.push_back({uint32_t(doublePool + 8 * i + 4), uint32_t(d >> 32)});
    }
    genItems(4 + random(36));
    // Before a normal return ESP must point at the return address again. A program that ends with
    // a fault does not reach the ret, so its stack is left alone.
    if (!ended_)
        balanceStack(pushed_);
    emitBytes({0xC3});  // ret
    // Subroutines follow the main code; their calls are fixed up now.
    std::vector<uint32_t> starts;
    for (const std::vector<uint8_t>& sub : subroutineCode_) {
        starts.push_back(here());
        code_.insert(code_.end(), sub.begin(), sub.end());
    }
    for (const Fixup& f : fixups_) {
        // A fix-up names either a subroutine by index, resolved through starts, or an offset in
        // the code directly. Absolute fields also add codeBase_, so the program must be run at
        // that address.
        uint32_t target = f.subroutine >= 0 ? starts[size_t(f.subroutine)] : f.target;
        if (f.absolute) {
            uint32_t value = codeBase_ + target;
            std::memcpy(code_.data() + f.field, &value, 4);
        } else {
            patchRel32(f.field, target);
        }
    }
    program.code = code_;
    program.endsWithFault = ended_;
    // For a fault the mask saved by end() applies, since it describes the state at that point.
    if (ended_) {
        program.mask = endMask_;
    } else {
        program.mask.eflags = definedFlags_ | 0x400;
        // 0x3800 covers the stack-top field of the x87 status word, and 0x400 above is the
        // direction flag; both are always included. C1 is left out even when it is recorded as
        // defined.
        program.mask.fpuStatus = uint16_t(0x3800 | (definedFpu_ & (fpuC0 | fpuC2 | fpuC3)));
        program.mask.x87Depth = x87Depth_;
    }
    for (const auto& w : frameWords_)
        program.frameWords.push_back(w);
    return program;
}

// Call this where the program stops, because it captures the defined flags and x87 depth of that
// moment.
void Generator::end()
{
    ended_ = true;
    endMask_.eflags = definedFlags_ | 0x400;
    endMask_.fpuStatus = uint16_t(0x3800 | (definedFpu_ & (fpuC0 | fpuC2 | fpuC3)));
    endMask_.x87Depth = x87Depth_;
}

GeneratedProgram generateProgram(std::mt19937_64& rng, uint32_t codeBase)
{
    // Each program gets its own Generator, since generate does not reset the code, fix-ups or flag
    // records it builds up.
    Generator g(rng, codeBase);
    return g.generate();
}

}  // namespace nativetest
