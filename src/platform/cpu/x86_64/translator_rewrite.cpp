// Guest instructions that run as themselves: the same bytes, with every
// memory operand turned into a guest address (GS override, 32-bit address
// size) and the guest ESP taken from R12. Where an instruction cannot be
// re-encoded that way, a free guest register is borrowed for the address.
#if defined(__x86_64__)

#include "platform/cpu/x86_64/translator.h"
#include "platform/cpu/guest_instruction_rules.h"

namespace platform::translator {

namespace {

bool isStackPointer(ZydisRegister r) { return r == ZYDIS_REGISTER_ESP || r == ZYDIS_REGISTER_SP; }

bool isHighByte(ZydisRegister r)
{
    return r == ZYDIS_REGISTER_AH || r == ZYDIS_REGISTER_CH || r == ZYDIS_REGISTER_DH || r == ZYDIS_REGISTER_BH;
}

bool isSegmentPrefix(uint8_t b)
{
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65;
}

constexpr uint8_t rexB = 0x01, rexR = 0x04;

// Where the opcode bytes end: at the ModRM byte, or at the first
// displacement or immediate byte.
uint8_t opcodeEnd(const ZydisDecodedInstruction& in)
{
    if (in.attributes & ZYDIS_ATTRIB_HAS_MODRM)
        return in.raw.modrm.offset;
    if (in.raw.disp.size != 0)
        return in.raw.disp.offset;
    if (in.raw.imm[0].size != 0)
        return in.raw.imm[0].offset;
    return in.length;
}

}  // namespace

Reg hostRegisterOf(ZydisRegister r)
{
    // By guest register number; the guest's ESP lives apart from the host's.
    static constexpr Reg hostRegisters[8] = {rax, rcx, rdx, rbx, guestEspReg, rbp, rsi, rdi};
    int index = guestRegisterIndex(r);
    return index < 0 ? noReg : hostRegisters[index];
}

void BlockBuilder::emitLegacyPrefixes(const GuestInstruction& g)
{
    const ZydisDecodedInstruction& in = g.insn;
    for (int i = 0; i < in.raw.prefix_count; ++i) {
        uint8_t b = in.raw.prefixes[i].value;
        if (in.raw.prefixes[i].type == ZYDIS_PREFIX_TYPE_IGNORED || isSegmentPrefix(b) || b == 0x67)
            continue;
        e_.byte(b);
    }
}

void BlockBuilder::emitOpcode(const GuestInstruction& g)
{
    const ZydisDecodedInstruction& in = g.insn;
    for (uint8_t i = in.raw.prefix_count; i < opcodeEnd(in); ++i) {
        uint8_t b = g.bytes[i];
        // 0x82 is 0x80 under another name, and the name is gone in 64-bit mode.
        if (b == 0x82 && in.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT && i == opcodeEnd(in) - 1)
            b = 0x80;
        e_.byte(b);
    }
}

void BlockBuilder::emitImmediates(const GuestInstruction& g)
{
    const ZydisDecodedInstruction& in = g.insn;
    if (in.raw.imm[0].size != 0)
        e_.bytes(g.bytes + in.raw.imm[0].offset, in.length - in.raw.imm[0].offset);
}

// The guest effective address of `op` plus `extra`, as 32-bit arithmetic in `dst`.
void BlockBuilder::emitAddressInto(Reg dst, const GuestInstruction& g, const ZydisDecodedOperand& op, int32_t extra)
{
    Mem m{hostRegisterOf(op.mem.base), hostRegisterOf(op.mem.index), op.mem.scale ? op.mem.scale : uint8_t(1),
          int32_t(op.mem.disp.value) + extra, false};
    e_.lea(dst, m);
    if (g.insn.address_width == 16)
        e_.movzx16(dst, dst);
}

Mem BlockBuilder::guestMemory(const GuestInstruction& g, const ZydisDecodedOperand& op, int32_t extra)
{
    if (g.insn.address_width == 16) {
        emitAddressInto(scratchAddress, g, op, extra);
        return guestAt(scratchAddress, 0);
    }
    return Mem{hostRegisterOf(op.mem.base), hostRegisterOf(op.mem.index), op.mem.scale ? op.mem.scale : uint8_t(1),
               int32_t(op.mem.disp.value) + extra, true};
}

void BlockBuilder::emitUnchanged(const GuestInstruction& g)
{
    const ZydisDecodedInstruction& in = g.insn;
    const ZydisDecodedOperand* mem = nullptr;
    const ZydisDecodedOperand* hidden = nullptr;
    uint8_t rexBits = 0;
    bool highByte = false;
    for (int i = 0; i < in.operand_count; ++i) {
        const ZydisDecodedOperand& op = g.ops[i];
        if (op.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            if (op.visibility == ZYDIS_OPERAND_VISIBILITY_EXPLICIT)
                mem = &op;
            else
                hidden = &op;
            continue;
        }
        if (op.type != ZYDIS_OPERAND_TYPE_REGISTER || op.visibility != ZYDIS_OPERAND_VISIBILITY_EXPLICIT)
            continue;
        highByte |= isHighByte(op.reg.value);
        if (isStackPointer(op.reg.value))
            rexBits |= op.encoding == ZYDIS_OPERAND_ENCODING_MODRM_REG ? rexR : rexB;
    }
    if (mem != nullptr && (mem->actions & ZYDIS_OPERAND_ACTION_MASK_READ) && (mem->actions & ZYDIS_OPERAND_ACTION_MASK_WRITE)) {
        readsFirst_ = true;
        beginInstruction(g.eip);
    }
    bool sixteen = (mem != nullptr || hidden != nullptr) && in.address_width == 16;
    if (hidden != nullptr && sixteen) {
        emitHiddenSixteen(g, *hidden);
        return;
    }
    if (mem != nullptr && mem->encoding == ZYDIS_OPERAND_ENCODING_MODRM_RM && isStackPointer(mem->mem.base))
        rexBits |= rexB;
    if (sixteen || (rexBits != 0 && highByte)) {
        emitBorrowed(g, mem);
        return;
    }
    bool access = hidden != nullptr || (mem != nullptr && mem->mem.type == ZYDIS_MEMOP_TYPE_MEM);
    emitLegacyPrefixes(g);
    if (access)
        e_.bytes({0x65, 0x67});
    if (rexBits != 0)
        e_.byte(uint8_t(0x40 | rexBits));
    emitOpcode(g);
    if (!(in.attributes & ZYDIS_ATTRIB_HAS_MODRM)) {
        e_.bytes(g.bytes + opcodeEnd(in), in.length - opcodeEnd(in));
        return;
    }
    const auto& modrm = in.raw.modrm;
    if (modrm.mod == 0 && modrm.rm == 5) {
        // [disp32] would be RIP-relative in 64-bit mode; the SIB form is absolute.
        e_.byte(uint8_t(modrm.reg << 3 | 4));
        e_.byte(0x25);
        e_.bytes(g.bytes + in.raw.disp.offset, in.length - in.raw.disp.offset);
        return;
    }
    e_.bytes(g.bytes + modrm.offset, in.length - modrm.offset);
}

// The instruction's address goes into a guest register the instruction does
// not use (parked in the context meanwhile); ESP, where REX cannot name R12,
// is copied into another one.
void BlockBuilder::emitBorrowed(const GuestInstruction& g, const ZydisDecodedOperand* mem)
{
    const ZydisDecodedInstruction& in = g.insn;
    uint32_t used = 1u << rsp;
    bool espInReg = false, espInRm = false, espWritten = false;
    for (int i = 0; i < in.operand_count; ++i) {
        const ZydisDecodedOperand& op = g.ops[i];
        if (op.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            Reg r = hostRegisterOf(op.reg.value);
            if (r >= 0 && r < 8)
                used |= 1u << r;
            if (isStackPointer(op.reg.value) && op.visibility == ZYDIS_OPERAND_VISIBILITY_EXPLICIT) {
                (op.encoding == ZYDIS_OPERAND_ENCODING_MODRM_REG ? espInReg : espInRm) = true;
                espWritten |= (op.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) != 0;
            }
        } else if (op.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            for (ZydisRegister r : {op.mem.base, op.mem.index}) {
                Reg h = hostRegisterOf(r);
                if (h >= 0 && h < 8)
                    used |= 1u << h;
            }
        }
    }
    auto pick = [&]() {
        for (Reg r : {rsi, rdi, rbx, rdx, rcx, rax, rbp})
            if ((used & (1u << r)) == 0) {
                used |= 1u << r;
                return r;
            }
        return noReg;
    };
    Reg address = mem != nullptr ? pick() : noReg;
    Reg esp = espInReg || espInRm ? pick() : noReg;
    if ((mem != nullptr && address == noReg) || ((espInReg || espInRm) && esp == noReg)) {
        emitFault(NativeFault::InvalidInstruction, g.eip);  // not reachable: at most six registers are named
        return;
    }

    beginInstruction(g.eip, address, esp);
    if (address != noReg) {
        e_.store(at(contextReg, ctxSpill0), address, w64);
        emitAddressInto(address, g, *mem, 0);
    }
    if (esp != noReg) {
        e_.store(at(contextReg, ctxSpill1), esp, w64);
        e_.move(esp, guestEspReg);
    }
    emitLegacyPrefixes(g);
    if (mem != nullptr && mem->mem.type == ZYDIS_MEMOP_TYPE_MEM)
        e_.bytes({0x65, 0x67});
    const auto& modrm = in.raw.modrm;
    uint8_t reg = espInReg ? uint8_t(esp) : modrm.reg;
    bool moffs = mem != nullptr && mem->encoding != ZYDIS_OPERAND_ENCODING_MODRM_RM;
    if (moffs) {
        // MOV AL/AX/EAX to or from [moffs] has no ModRM: use the 8A/8B/88/89 forms.
        static constexpr uint8_t withModrm[4] = {0x8A, 0x8B, 0x88, 0x89};
        e_.byte(withModrm[(in.opcode - 0xA0) & 3]);
        reg = 0;
    } else {
        emitOpcode(g);
    }
    if (mem != nullptr) {
        e_.byte(uint8_t((address == rbp ? 0x40 : 0x00) | reg << 3 | address));
        if (address == rbp)
            e_.byte(0);
    } else {
        e_.byte(uint8_t(0xC0 | reg << 3 | (espInRm ? uint8_t(esp) : modrm.rm)));
    }
    emitImmediates(g);
    if (esp != noReg) {
        if (espWritten)
            e_.move(guestEspReg, esp);
        e_.load(esp, at(contextReg, ctxSpill1), w64);
    }
    if (address != noReg)
        e_.load(address, at(contextReg, ctxSpill0), w64);
    beginInstruction(g.eip);
}

// XLAT and the masked MMX/SSE stores address memory through implicit
// registers; with a 16-bit address size the address wraps at 64 KiB.
void BlockBuilder::emitHiddenSixteen(const GuestInstruction& g, const ZydisDecodedOperand& hidden)
{
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_XLAT) {
        e_.movzx8(scratchAddress, rax);
        e_.lea(scratchAddress, Mem{scratchAddress, rbx, 1, 0, false});
        e_.movzx16(scratchAddress, scratchAddress);
        e_.load(rax, guestAt(scratchAddress, 0), w8);
        return;
    }
    // MASKMOVQ / MASKMOVDQU: [DI] becomes [EDI] with EDI cut to 16 bits for the moment.
    beginInstruction(g.eip, rdi);
    e_.store(at(contextReg, ctxSpill0), rdi, w64);
    e_.movzx16(rdi, rdi);
    emitLegacyPrefixes(g);
    e_.bytes({0x65, 0x67});
    emitOpcode(g);
    e_.bytes(g.bytes + g.insn.raw.modrm.offset, g.insn.length - g.insn.raw.modrm.offset);
    e_.load(rdi, at(contextReg, ctxSpill0), w64);
    beginInstruction(g.eip);
    (void)hidden;
}

// INC/DEC r32 (0x40..0x4F) are REX prefixes in 64-bit mode: use FF /0, /1.
void BlockBuilder::emitIncDecShort(const GuestInstruction& g)
{
    uint8_t reg = g.insn.opcode & 7;
    uint8_t ext = g.insn.opcode >= 0x48 ? 1 : 0;
    emitLegacyPrefixes(g);
    if (reg == 4)
        e_.byte(0x41);  // ESP is R12
    e_.byte(0xFF);
    e_.byte(uint8_t(0xC0 | ext << 3 | reg));
}

// BT/BTS/BTR/BTC with a register bit offset reach beyond the operand: the
// address of the word holding the bit is computed here, with 32-bit
// wrap-around, and the instruction then tests a bit inside that word.
void BlockBuilder::emitBitTestMemory(const GuestInstruction& g)
{
    bool word = g.insn.operand_width == 16;
    Reg offset = hostRegisterOf(g.ops[1].reg.value);
    e_.byte(0x9C);  // pushfq: the address arithmetic must not change the guest's flags
    emitAddressInto(scratchAddress, g, g.ops[0], 0);
    if (word)
        e_.rr({0x0F, 0xBF}, scratchValue, offset);  // movsx r14d, r16
    else
        e_.move(scratchValue, offset);
    e_.rr({0xC1}, 7, scratchValue);  // sar r14d, 4 or 5
    e_.byte(word ? 4 : 5);
    e_.lea(scratchAddress, Mem{scratchAddress, scratchValue, uint8_t(word ? 2 : 4), 0, false});
    e_.move(scratchValue, offset);
    e_.andImm(scratchValue, word ? 15 : 31);
    e_.byte(0x9D);  // popfq
    readsFirst_ = true;
    beginInstruction(g.eip);
    if (g.insn.attributes & ZYDIS_ATTRIB_HAS_LOCK)
        e_.byte(0xF0);
    e_.rm({0x0F, g.insn.opcode}, scratchValue, guestAt(scratchAddress, 0), word ? w16 : w32);
}

// SALC: AL = CF ? 0xFF : 0, flags unchanged.
void BlockBuilder::emitSetAlFromCarry()
{
    e_.moveImm(scratchAddress, 0xFF);
    e_.moveImm(scratchValue, 0);
    e_.cmov(ccB, scratchValue, scratchAddress);
    e_.move(rax, scratchValue, w8);
}

// FPU environment loads and stores are 14 to 512 bytes long. Touching the
// first byte the way the instruction will (a store there is overwritten by
// the instruction itself) faults at the right address when the operand
// starts in the unmapped top of the guest space, and otherwise proves that
// the whole operand lies below 4 GiB.
void BlockBuilder::emitFpuEnvironment(const GuestInstruction& g)
{
    t_.notes_ |= NoteFpuEnvironment;
    const ZydisDecodedOperand& op = g.ops[0];
    Mem first = guestMemory(g, op);
    bool store = g.insn.mnemonic == ZYDIS_MNEMONIC_FNSTENV || g.insn.mnemonic == ZYDIS_MNEMONIC_FNSAVE ||
                 g.insn.mnemonic == ZYDIS_MNEMONIC_FXSAVE;
    if (store)
        e_.storeImm(first, 0, w8);
    else
        e_.rm({0x0F, 0xB6}, scratchValue, first);  // movzx r14d, byte [operand]
    emitUnchanged(g);
    if (!store)
        return;
    // The image holds the host's instruction and data pointers: they would
    // tell a guest where the player's code lives, and differ from run to run.
    Mem image = guestMemory(g, op);
    struct Field {
        int32_t offset;
        Width width;
    };
    static constexpr Field protectedMode[] = {{12, w32}, {16, w32}, {20, w32}, {24, w32}};
    static constexpr Field realMode[] = {{6, w16}, {8, w16}, {10, w16}, {12, w16}};
    static constexpr Field extended[] = {{6, w16}, {8, w32}, {12, w32}, {16, w32}, {20, w32}};
    auto clear = [&](const Field* fields, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            Mem m = image;
            m.disp += fields[i].offset;
            e_.storeImm(m, 0, fields[i].width);
        }
    };
    if (g.insn.mnemonic == ZYDIS_MNEMONIC_FXSAVE)
        clear(extended, 5);
    else if (g.insn.operand_width == 16)
        clear(realMode, 4);
    else
        clear(protectedMode, 4);
}

}  // namespace platform::translator

#endif
