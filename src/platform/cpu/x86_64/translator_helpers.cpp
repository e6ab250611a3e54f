// Rare instructions done in C++ on the guest state saved in the context:
// string operations, decimal adjustments, BOUND, ARPL, CPUID, nested ENTER
// and segment register loads. Memory goes through GuestMemory's bounds checks; a failed access
// becomes a guest fault with the registers as the instruction left them
// (a repeated string operation keeps the iterations it completed).
#if defined(__x86_64__)

#include <cpuid.h>

#include <cstring>

#include "platform/cpu/x86_64/translator.h"

namespace platform::translator {

namespace {

// Runs one instruction per call directly on the guest registers, flags and memory held in a
// context. The entry point at the end unpacks a 64-bit operation word, wraps the context in a
// Machine and picks one handler by kind. Handlers reach guest state through Machine, whose
// register references point into the context, so a change counts at once and is not undone by a
// later fault. A handler returns false only after Machine has recorded the fault kind, EIP and
// address. The entry point then turns that result, or a change in the memory's write log, into the
// exit the caller sees.
constexpr uint32_t carry = 0x001, parity = 0x004, adjust = 0x010, zero = 0x040, sign = 0x080, overflow = 0x800;
constexpr uint32_t direction = 0x400;

// The meaning of a field depends on the kind. For example, second is the repeat mode of a string
// operation but a register number for ARPL and segment loads, and imm is the AAM/AAD base, the
// ENTER frame size or the selector already held.
struct HelperOp {
    HelperKind kind;
    uint32_t detail;
    uint32_t operandBytes;
    uint32_t addressBytes;
    uint32_t second;
    uint32_t imm;
    uint32_t level;
};

HelperOp unpack(uint64_t v)
{
    // Fields sit from the low byte up: five single bytes, then a 16-bit imm at bit 40 and level in
    // the top byte. With top bytes 03 00 10, imm is 0x0010 and level is 3.
    return HelperOp{HelperKind(v & 0xFF), uint32_t(v >> 8) & 0xFF, uint32_t(v >> 16) & 0xFF, uint32_t(v >> 24) & 0xFF,
                    uint32_t(v >> 32) & 0xFF, uint32_t(v >> 40) & 0xFFFF, uint32_t(v >> 56) & 0xFF};
}

// Four bytes need their own case because shifting a 32-bit value by 32 is undefined in C++. Two
// bytes give 0xFFFF.
uint32_t sizeMask(uint32_t bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// The parity flag covers only the low byte of a result, whatever the operand size.
bool evenParity(uint32_t value) { return (__builtin_popcount(value & 0xFF) & 1) == 0; }

class Machine {
public:
    explicit Machine(Context& c) : c_(c), memory_(*reinterpret_cast<GuestMemory*>(c.memory)) {}

    uint32_t& reg(int index) { return c_.gpr[index]; }
    bool flag(uint32_t bit) const { return (c_.flags & bit) != 0; }
    void setFlag(uint32_t bit, bool on) { c_.flags = on ? (c_.flags | bit) : (c_.flags & ~bit); }
    // Sets ZF, SF and PF only; carry, overflow and adjust stay as they were, so callers set those
    // themselves where the instruction defines them.
    void setResultFlags(uint32_t result, uint32_t bytes)
    {
        uint32_t r = result & sizeMask(bytes);
        setFlag(zero, r == 0);
        setFlag(sign, (r >> (8 * bytes - 1)) & 1);
        setFlag(parity, evenParity(r));
    }
    // The flags of CMP a, b.
    void setCompareFlags(uint32_t a, uint32_t b, uint32_t bytes)
    {
        uint32_t mask = sizeMask(bytes), top = 8 * bytes - 1;
        // Callers may pass a whole register, as SCAS does with EAX, so the bits above the operand
        // must go before the unsigned comparison that yields carry.
        a &= mask;
        b &= mask;
        uint32_t r = (a - b) & mask;
        setResultFlags(r, bytes);
        setFlag(carry, a < b);
        // Subtraction overflows when the operands differ in sign and the result's sign differs
        // from a. For bytes 0x80 and 0x01, r is 0x7F and (0x81 & 0xFF) >> 7 gives 1.
        setFlag(overflow, (((a ^ b) & (a ^ r)) >> top) & 1);
        // Bit 4 of a ^ b ^ r is the borrow out of the low four bits; 0x80 - 0x01 borrows there, so
        // AF is set.
        setFlag(adjust, ((a ^ b ^ r) >> 4) & 1);
    }

    bool read(uint32_t address, uint32_t bytes, uint32_t& value)
    {
        const uint8_t* p = memory_.hostPointer(address, bytes);
        if (p == nullptr)
            return fail(NativeFault::ReadUnmapped, address, bytes);
        // Cleared first because a one- or two-byte copy fills only the low bytes, and callers rely
        // on the rest being zero.
        value = 0;
        std::memcpy(&value, p, bytes);
        return true;
    }
    bool write(uint32_t address, uint32_t bytes, uint32_t value)
    {
        uint8_t* p = memory_.hostPointer(address, bytes);
        if (p == nullptr)
            return fail(NativeFault::WriteUnmapped, address, bytes);
        std::memcpy(p, &value, bytes);
        return true;
    }
    bool fault(NativeFault kind, uint32_t eip)
    {
        c_.faultKind = uint32_t(kind);
        c_.faultEip = eip;
        // These faults concern no memory access, so the address left by an earlier one is wiped.
        c_.accessAddress = 0;
        return false;
    }
    uint32_t eip() const { return c_.helperEip; }
    uint32_t address() const { return c_.helperAddress; }

private:
    // Reports the first byte of the access that is not committed, as the
    // processor reports the page that faulted.
    bool fail(NativeFault kind, uint32_t address, uint32_t bytes)
    {
        // If bytes 0x1FFE and 0x1FFF are committed and 0x2000 is not, a four-byte access at 0x1FFE
        // reports 0x2000. The start address stands when no single byte fails.
        uint32_t first = address;
        for (uint32_t i = 0; i < bytes; ++i)
            if (memory_.hostPointer(address + i, 1) == nullptr) {
                first = address + i;
                break;
            }
        c_.faultKind = uint32_t(kind);
        c_.faultEip = c_.helperEip;
        c_.accessAddress = first;
        return false;
    }

    Context& c_;
    GuestMemory& memory_;
};

enum StringOp { Movs, Cmps, Stos, Lods, Scas };

// Works one element at a time, so overlapping moves spread data just as the instruction does.
// Index registers and the count change only after an element's accesses succeed, which leaves a
// faulting iteration ready to be run again.
bool runString(Machine& m, const HelperOp& op)
{
    uint32_t size = op.operandBytes, mask = sizeMask(size);
    bool narrow = op.addressBytes == 2;
    bool repeat = op.second != 0;
    int32_t delta = m.flag(direction) ? -int32_t(size) : int32_t(size);
    // With 16-bit addressing only SI, DI and CX take part.
    auto index = [&](int r) { return narrow ? m.reg(r) & 0xFFFF : m.reg(r); };
    auto advance = [&](int r) {
        uint32_t& v = m.reg(r);
        // The upper half survives a 16-bit wrap: 0x0001FFFF plus 1 becomes 0x00010000, not
        // 0x00020000.
        v = narrow ? (v & 0xFFFF0000u) | ((v + uint32_t(delta)) & 0xFFFF) : v + uint32_t(delta);
    };
    constexpr int eax = 0, ecx = 1, esi = 6, edi = 7;
    for (;;) {
        // Tested before the first element, so a zero count touches neither memory nor flags.
        if (repeat && index(ecx) == 0)
            return true;
        uint32_t a = 0, b = 0;
        switch (StringOp(op.detail)) {
        case Movs:
            if (!m.read(index(esi), size, a) || !m.write(index(edi), size, a))
                return false;
            advance(esi);
            advance(edi);
            break;
        case Cmps:
            if (!m.read(index(esi), size, a) || !m.read(index(edi), size, b))
                return false;
            m.setCompareFlags(a, b, size);
            advance(esi);
            advance(edi);
            break;
        case Stos:
            if (!m.write(index(edi), size, m.reg(eax) & mask))
                return false;
            advance(edi);
            break;
        case Lods:
            if (!m.read(index(esi), size, a))
                return false;
            // LODS replaces only the operand's part of EAX; a came from read with its upper bytes
            // zero.
            m.reg(eax) = (m.reg(eax) & ~mask) | a;
            advance(esi);
            break;
        case Scas:
            if (!m.read(index(edi), size, b))
                return false;
            m.setCompareFlags(m.reg(eax), b, size);
            advance(edi);
            break;
        }
        if (!repeat)
            return true;
        uint32_t& count = m.reg(ecx);
        count = narrow ? (count & 0xFFFF0000u) | ((count - 1) & 0xFFFF) : count - 1;
        bool compares = op.detail == Cmps || op.detail == Scas;
        // Mode 1 goes on while elements are equal and mode 2 while they differ. The count has
        // already dropped for the deciding element, and moves, stores and loads ignore the mode
        // and run until the count is zero.
        if (compares && op.second == 1 && !m.flag(zero))
            return true;
        if (compares && op.second == 2 && m.flag(zero))
            return true;
    }
}

// DAA DAS AAA AAS AAM AAD; flags the processor leaves undefined keep their values.
bool runDecimal(Machine& m, const HelperOp& op)
{
    // A reference, so setAl and setAx change the guest register itself, while al and ah keep the
    // original values for the tests below.
    uint32_t& eax = m.reg(0);
    uint32_t al = eax & 0xFF, ah = (eax >> 8) & 0xFF;
    bool cf = m.flag(carry), af = m.flag(adjust);
    auto setAl = [&](uint32_t v) { eax = (eax & ~0xFFu) | (v & 0xFF); };
    auto setAx = [&](uint32_t v) { eax = (eax & ~0xFFFFu) | (v & 0xFFFF); };
    switch (op.detail) {
    case 0:    // DAA
    case 1: {  // DAS
        bool add = op.detail == 0;
        uint32_t v = al;
        bool newCf = false, newAf = false;
        if ((al & 0x0F) > 9 || af) {
            newCf = cf || (add ? al + 6 > 0xFF : al < 6);
            v = add ? v + 6 : v - 6;
            newAf = true;
        }
        // Tests the original AL and carry, not the value adjusted above. For DAA with AL 0x9A and
        // both flags clear, v goes to 0xA0 and then 0x100, leaving AL 0 with CF, AF and ZF set.
        if (al > 0x99 || cf) {
            v = add ? v + 0x60 : v - 0x60;
            newCf = true;
        }
        setAl(v);
        m.setFlag(carry, newCf);
        m.setFlag(adjust, newAf);
        m.setResultFlags(v, 1);
        return true;
    }
    case 2:    // AAA
    case 3: {  // AAS
        bool adjusting = (al & 0x0F) > 9 || af;
        if (adjusting)
            setAx(op.detail == 2 ? (eax & 0xFFFF) + 0x106 : (eax & 0xFFFF) - 0x106);
        // Reads EAX after the adjustment: AAA on AX 0x000B gives 0x0111, then 0x0101. The high
        // digit of AL is cleared even when nothing was adjusted.
        setAl(eax & 0x0F);
        m.setFlag(carry, adjusting);
        m.setFlag(adjust, adjusting);
        return true;
    }
    case 4:  // AAM
        // The base comes from the instruction's immediate, so zero is possible and must become a
        // guest divide error before the host divides by it.
        if (op.imm == 0)
            return m.fault(NativeFault::DivideError, m.eip());
        // With base 10, AL 63 becomes AH 6 and AL 3; AAD below turns that back into AL 63 with AH
        // zero.
        setAx(((al / op.imm) << 8) | (al % op.imm));
        m.setResultFlags(al % op.imm, 1);
        return true;
    default:  // AAD
        setAx((al + ah * op.imm) & 0xFF);
        m.setResultFlags(eax, 1);
        return true;
    }
}

bool runBound(Machine& m, const HelperOp& op)
{
    uint32_t size = op.operandBytes, lower = 0, upper = 0;
    if (!m.read(m.address(), size, lower) || !m.read(m.address() + size, size, upper))
        return false;
    // Bounds and index are signed, so a 16-bit 0xFFFF counts as -1 and fails against a lower bound
    // of 0. Both bounds are themselves allowed.
    auto extend = [&](uint32_t v) { return size == 2 ? int32_t(int16_t(v)) : int32_t(v); };
    int32_t index = extend(m.reg(int(op.detail)) & sizeMask(size));
    if (index < extend(lower) || index > extend(upper))
        return m.fault(NativeFault::Other, m.eip());  // #BR
    return true;
}

bool runAdjustRpl(Machine& m, const HelperOp& op)
{
    uint32_t dest = 0;
    // A detail of 0xFF marks a memory destination; other values are register numbers.
    bool inMemory = op.detail == 0xFF;
    if (inMemory ? !m.read(m.address(), 2, dest) : false)
        return false;
    if (!inMemory)
        dest = m.reg(int(op.detail)) & 0xFFFF;
    uint32_t source = m.reg(int(op.second)) & 3;
    bool raise = (dest & 3) < source;
    // The low two bits are only ever raised: 0x0010 against a source of 3 becomes 0x0013 and sets
    // ZF.
    if (raise)
        dest = (dest & ~3u) | source;
    // The word is written back even if it was not raised, and ZF changes only once that write has
    // succeeded.
    if (inMemory ? !m.write(m.address(), 2, dest) : false)
        return false;
    if (!inMemory)
        m.reg(int(op.detail)) = (m.reg(int(op.detail)) & 0xFFFF0000u) | dest;
    m.setFlag(zero, raise);
    return true;
}

// A fixed identity: the guest is told about the instruction sets it may use,
// not about the machine the player happens to run on.
bool runCpuId(Machine& m)
{
    uint32_t leaf = m.reg(0);
    uint32_t a = 0, b = 0, c = 0, d = 0;
    if (leaf == 0) {
        // Leaf 0 reports 1 as the highest leaf; leaves other than 0 and 1 return zero in all four
        // registers.
        a = 1;
        std::memcpy(&b, "Genu", 4);
        std::memcpy(&d, "ineI", 4);
        std::memcpy(&c, "ntel", 4);
    } else if (leaf == 1) {
        // Only ECX depends on the host: a masked bit shows if the host has it too. hc starts at
        // zero because the call's result is not checked, so a failed query reports none of these
        // bits.
        unsigned ha, hb, hc = 0, hd;
        __get_cpuid(1, &ha, &hb, &hc, &hd);
        a = 0x000006FB;
        b = 0x00010800;
        c = hc & ((1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 23));
        d = (1u << 0) | (1u << 4) | (1u << 8) | (1u << 15) | (1u << 19) | (1u << 23) | (1u << 24) | (1u << 25) | (1u << 26);
    }
    m.reg(0) = a;
    m.reg(3) = b;
    m.reg(1) = c;
    m.reg(2) = d;
    return true;
}

bool runEnterNested(Machine& m, const HelperOp& op)
{
    uint32_t size = op.operandBytes;
    // Works on copies so that a fault on the way leaves ESP and EBP untouched, though words
    // already written stay in memory.
    uint32_t esp = m.reg(4), ebp = m.reg(5);
    esp -= size;
    if (!m.write(esp, size, ebp))
        return false;
    uint32_t frame = esp;
    // Copies level - 1 frame pointers from the old frame. With level 3, size 4 and ESP 0x1000, EBP
    // is saved at 0xFFC, two pointers go to 0xFF8 and 0xFF4, and the new frame pointer 0xFFC goes
    // to 0xFF0. Level must be at least 1, since level 0 would still push that last word.
    for (uint32_t i = 1; i < op.level; ++i) {
        uint32_t value = 0;
        ebp -= size;
        esp -= size;
        if (!m.read(ebp, size, value) || !m.write(esp, size, value))
            return false;
    }
    esp -= size;
    if (!m.write(esp, size, frame))
        return false;
    m.reg(5) = size == 4 ? frame : (m.reg(5) & 0xFFFF0000u) | (frame & 0xFFFF);
    // The space for locals is taken off without being touched.
    m.reg(4) = esp - op.imm;
    return true;
}

// Loading the selector the register holds already changes nothing else;
// any other is refused before anything changes. A pop reads the whole stack
// slot, as the reference emulator does.
bool runSegmentLoad(Machine& m, const HelperOp& op)
{
    uint32_t selector = 0, offset = 0;
    switch (op.detail) {
    case 0: selector = m.reg(int(op.second)); break;
    case 1:
        if (!m.read(m.address(), 2, selector))
            return false;
        break;
    case 2:
        if (!m.read(m.reg(4), op.operandBytes, selector))
            return false;
        break;
    // A far pointer: the offset comes first and the selector follows it, at address + 4 for a
    // 32-bit operand.
    default:
        if (!m.read(m.address(), op.operandBytes, offset) || !m.read(m.address() + op.operandBytes, 2, selector))
            return false;
        break;
    }
    // Only the low 16 bits count, because a pop may have read a four-byte slot.
    if ((selector & 0xFFFF) != op.imm)
        return m.fault(NativeFault::PrivilegedInstruction, m.eip());
    // ESP moves only after the selector is accepted, so a refused pop can be reported with the
    // stack as it was.
    if (op.detail == 2)
        m.reg(4) += op.operandBytes;
    if (op.detail == 3) {
        uint32_t& dst = m.reg(int(op.second));
        dst = op.operandBytes == 4 ? offset : (dst & 0xFFFF0000u) | (offset & 0xFFFF);
    }
    return true;
}

}  // namespace

// Returns 0 when execution can simply go on, and 1 when exitKind has been set and the block must
// be left.
extern "C" uint32_t vindaraTranslatorHelper(Context* context)
{
    Machine m(*context);
    HelperOp op = unpack(context->helperOp);
    const GuestMemory& memory = *reinterpret_cast<const GuestMemory*>(context->memory);
    // Taken before the handler runs, so that any growth of the log afterwards comes from this
    // operation.
    uint64_t writes = memory.writeLogEnd();
    bool ok = false;
    switch (op.kind) {
    case HelperKind::String: ok = runString(m, op); break;
    case HelperKind::Decimal: ok = runDecimal(m, op); break;
    case HelperKind::Bound: ok = runBound(m, op); break;
    case HelperKind::AdjustRpl: ok = runAdjustRpl(m, op); break;
    case HelperKind::CpuId: ok = runCpuId(m); break;
    case HelperKind::EnterNested: ok = runEnterNested(m, op); break;
    case HelperKind::SegmentLoad: ok = runSegmentLoad(m, op); break;
    }
    // A fault is checked before the write log, so a string operation that wrote and then faulted
    // leaves as a fault, not as a resume.
    if (!ok) {
        context->exitKind = uint32_t(ExitKind::Fault);
        return 1;
    }
    // The operation wrote to a page of translated code: the rest of the
    // block may be what it replaced, so the engine takes over.
    if (memory.writeLogEnd() != writes) {
        context->nextEip = context->helperNextEip;
        context->exitKind = uint32_t(ExitKind::Resume);
        return 1;
    }
    return 0;
}

}  // namespace platform::translator

#endif
