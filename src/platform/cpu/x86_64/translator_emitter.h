// A small x86-64 assembler for the code the translator writes around guest
// instructions: moves, address arithmetic, branches and the few system
// instructions of the entry and exit stubs. Only the forms in use exist.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace platform::translator {

// Host registers by encoding. Guest registers keep their encodings (EAX in
// RAX ... EDI in RDI) so that most guest instructions run unchanged; the
// guest ESP lives in R12D and the translator context stays in R15.
enum Reg : int8_t {
    rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15,
    noReg = -1,
};
constexpr Reg guestEspReg = r12;
constexpr Reg contextReg = r15;
constexpr Reg scratchValue = r14;   // loaded values, branch targets
constexpr Reg scratchAddress = r13; // computed guest addresses, lookup slots
constexpr Reg scratchSaved = r11;   // a guest register parked for a moment

// A memory operand. With `guest` set the address is a guest address: the
// instruction gets a GS override (GS holds the reservation's base) and a
// 32-bit address size, so base + index + disp wraps at 4 GiB and lands in
// the reservation.
struct Mem {
    Reg base = noReg;
    Reg index = noReg;
    uint8_t scale = 1;
    int32_t disp = 0;
    bool guest = false;
};

inline Mem at(Reg base, int32_t disp) { return Mem{base, noReg, 1, disp, false}; }
inline Mem guestAt(Reg base, int32_t disp) { return Mem{base, noReg, 1, disp, true}; }

enum Width : uint8_t { w8, w16, w32, w64 };

// Condition codes in the encoding order of Jcc/SETcc/CMOVcc.
enum Cond : uint8_t { ccO, ccNO, ccB, ccAE, ccE, ccNE, ccBE, ccA, ccS, ccNS, ccP, ccNP, ccL, ccGE, ccLE, ccG };

class Emitter {
public:
    Emitter(uint8_t* start, uint8_t* limit) : p_(start), limit_(limit) {}

    uint8_t* here() const { return p_; }
    // True once something did not fit: the caller throws the code away.
    bool overflowed() const { return overflowed_; }

    void byte(uint8_t b)
    {
        if (p_ < limit_)
            *p_++ = b;
        else
            overflowed_ = true;
    }
    void bytes(const uint8_t* b, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            byte(b[i]);
    }
    void bytes(std::initializer_list<uint8_t> b)
    {
        for (uint8_t x : b)
            byte(x);
    }
    void u16(uint16_t v) { byte(uint8_t(v)), byte(uint8_t(v >> 8)); }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            byte(uint8_t(v >> (8 * i)));
    }
    void u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            byte(uint8_t(v >> (8 * i)));
    }

    // REX prefix from the register fields; emitted only when needed.
    void rex(bool w, int reg, int index, int base, bool force = false)
    {
        uint8_t r = uint8_t(0x40 | (w ? 8 : 0) | ((reg >> 3) & 1) << 2 | ((index >> 3) & 1) << 1 | ((base >> 3) & 1));
        if (r != 0x40 || force)
            byte(r);
    }

    // ModRM, SIB and displacement for `reg` and a memory operand.
    void modrmMem(int reg, const Mem& m)
    {
        int r = reg & 7;
        if (m.base == noReg) {
            // No base: SIB with base 101 and mod 00 means disp32 (never RIP-relative).
            byte(uint8_t(r << 3 | 4));
            byte(uint8_t(scaleBits(m.scale) << 6 | (m.index == noReg ? 4 : (m.index & 7)) << 3 | 5));
            u32(uint32_t(m.disp));
            return;
        }
        int b = m.base & 7;
        int mod = m.disp == 0 && b != 5 ? 0 : (m.disp >= -128 && m.disp <= 127 ? 1 : 2);
        if (m.index == noReg && b != 4) {
            byte(uint8_t(mod << 6 | r << 3 | b));
        } else {
            byte(uint8_t(mod << 6 | r << 3 | 4));
            byte(uint8_t(scaleBits(m.scale) << 6 | (m.index == noReg ? 4 : (m.index & 7)) << 3 | b));
        }
        if (mod == 1)
            byte(uint8_t(int8_t(m.disp)));
        else if (mod == 2)
            u32(uint32_t(m.disp));
    }

    // Prefixes, REX, opcode and operand for `reg` against memory.
    void rm(std::initializer_list<uint8_t> opcode, int reg, const Mem& m, Width w = w32, bool forceRex = false)
    {
        if (w == w16)
            byte(0x66);
        if (m.guest)
            bytes({0x65, 0x67});
        rex(w == w64, reg, m.index == noReg ? 0 : m.index, m.base == noReg ? 0 : m.base, forceRex);
        bytes(opcode);
        modrmMem(reg, m);
    }
    // The same with a register as the r/m operand.
    void rr(std::initializer_list<uint8_t> opcode, int reg, int rmReg, Width w = w32, bool forceRex = false)
    {
        if (w == w16)
            byte(0x66);
        rex(w == w64, reg, 0, rmReg, forceRex);
        bytes(opcode);
        byte(uint8_t(0xC0 | (reg & 7) << 3 | (rmReg & 7)));
    }

    // Moves and address arithmetic: none of these touch the flags.
    void load(Reg dst, const Mem& m, Width w = w32) { rm({uint8_t(w == w8 ? 0x8A : 0x8B)}, dst, m, w, w == w8 && dst >= 4); }
    void store(const Mem& m, Reg src, Width w = w32) { rm({uint8_t(w == w8 ? 0x88 : 0x89)}, src, m, w, w == w8 && src >= 4); }
    void storeImm(const Mem& m, uint32_t imm, Width w = w32)
    {
        rm({uint8_t(w == w8 ? 0xC6 : 0xC7)}, 0, m, w);
        if (w == w8)
            byte(uint8_t(imm));
        else if (w == w16)
            u16(uint16_t(imm));
        else
            u32(imm);
    }
    void move(Reg dst, Reg src, Width w = w32) { rr({uint8_t(w == w8 ? 0x88 : 0x89)}, src, dst, w, w == w8 && (src >= 4 || dst >= 4)); }
    void moveImm(Reg dst, uint32_t imm)
    {
        rex(false, 0, 0, dst);
        byte(uint8_t(0xB8 | (dst & 7)));
        u32(imm);
    }
    void moveImm16(Reg dst, uint16_t imm)
    {
        byte(0x66);
        rex(false, 0, 0, dst);
        byte(uint8_t(0xB8 | (dst & 7)));
        u16(imm);
    }
    void moveImm64(Reg dst, uint64_t imm)
    {
        rex(true, 0, 0, dst);
        byte(uint8_t(0xB8 | (dst & 7)));
        u64(imm);
    }
    void lea(Reg dst, const Mem& m, Width w = w32)
    {
        Mem plain = m;
        plain.guest = false;
        rm({0x8D}, dst, plain, w);
    }
    void movzx16(Reg dst, Reg src) { rr({0x0F, 0xB7}, dst, src); }
    void movzx16(Reg dst, const Mem& m) { rm({0x0F, 0xB7}, dst, m); }
    void movzx8(Reg dst, Reg src) { rr({0x0F, 0xB6}, dst, src, w32, src >= 4); }
    void cmov(Cond cc, Reg dst, Reg src, Width w = w32) { rr({0x0F, uint8_t(0x40 | cc)}, dst, src, w); }

    // Flag-changing arithmetic, for code that sets the flags anyway.
    void aluImm(int ext, Reg dst, uint32_t imm, Width w = w32)
    {
        rr({0x81}, ext, dst, w);
        if (w == w16)
            u16(uint16_t(imm));
        else
            u32(imm);
    }
    void aluImm(int ext, const Mem& m, uint32_t imm, Width w = w32)
    {
        rm({0x81}, ext, m, w);
        if (w == w16)
            u16(uint16_t(imm));
        else
            u32(imm);
    }
    void andImm(Reg dst, uint32_t imm, Width w = w32) { aluImm(4, dst, imm, w); }
    void orImm(Reg dst, uint32_t imm, Width w = w32) { aluImm(1, dst, imm, w); }
    void subImm(const Mem& m, uint32_t imm, Width w = w64) { aluImm(5, m, imm, w); }
    void cmpByte(const Mem& m, uint8_t imm)
    {
        rm({0x80}, 7, m, w8);
        byte(imm);
    }
    void testWord(const Mem& m, uint16_t imm)
    {
        rm({0xF7}, 0, m, w16);
        u16(imm);
    }
    void testImm(Reg r, uint32_t imm)
    {
        rr({0xF7}, 0, r);
        u32(imm);
    }
    void xorWord(Reg dst, const Mem& m) { rm({0x33}, dst, m, w16); }

    // Branches. rel32 forms return the address of their displacement so
    // that the target can be filled in (or patched) later.
    uint8_t* jmp32(const uint8_t* target = nullptr)
    {
        byte(0xE9);
        return rel32(target);
    }
    uint8_t* jcc32(Cond cc, const uint8_t* target = nullptr)
    {
        bytes({0x0F, uint8_t(0x80 | cc)});
        return rel32(target);
    }
    // JECXZ: tests ECX only, whatever the upper half of RCX holds.
    uint8_t* jecxz8()
    {
        bytes({0x67, 0xE3, 0x00});
        return p_ - 1;
    }
    uint8_t* call32(const uint8_t* target = nullptr)
    {
        byte(0xE8);
        return rel32(target);
    }
    void jmpReg(Reg r) { rr({0xFF}, 4, r); }
    void jmpMem(const Mem& m) { rm({0xFF}, 4, m); }
    void callMem(const Mem& m) { rm({0xFF}, 2, m); }
    void push(Reg r)
    {
        rex(false, 0, 0, r);
        byte(uint8_t(0x50 | (r & 7)));
    }
    void pop(Reg r)
    {
        rex(false, 0, 0, r);
        byte(uint8_t(0x58 | (r & 7)));
    }
    void ret() { byte(0xC3); }

    // Points a rel32 (or rel8) field written earlier at `target`.
    static void patchRel32(uint8_t* field, const uint8_t* target)
    {
        int32_t rel = int32_t(target - (field + 4));
        std::memcpy(field, &rel, 4);
    }
    void bindRel8(uint8_t* field) { *field = uint8_t(int8_t(p_ - (field + 1))); }
    void bindRel32(uint8_t* field) { patchRel32(field, p_); }

private:
    static int scaleBits(uint8_t scale) { return scale == 8 ? 3 : scale == 4 ? 2 : scale == 2 ? 1 : 0; }
    uint8_t* rel32(const uint8_t* target)
    {
        uint8_t* field = p_;
        u32(0);
        if (target != nullptr && !overflowed_)
            patchRel32(field, target);
        return field;
    }

    uint8_t* p_;
    uint8_t* limit_;
    bool overflowed_ = false;
};

}  // namespace platform::translator
