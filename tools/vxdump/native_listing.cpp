// Where a native chunk ends: chunks hand control back by storing the next VM
// offset into slot 0 (`mov dword ptr [ebx], imm32`) and executing `ret`. After
// a `ret` (or an unconditional `jmp`: compiled loops end chunks with a jump
// back) the chunk ends when the following offset is one of those stored
// offsets, or when the next word looks like a VM opcode word and no jump of
// the chunk lands inside the bytes that would then be VM code. Those bytes
// are found by walking the following words as VM instructions up to the next
// NATIVE opcode word: a jump that lands beyond it goes into a later chunk
// (compiled conditions do that) and says nothing about this one.
#include "native_listing.h"

#include "vm/command_table.h"
#include "vm/program_image.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace vxdump {

namespace {

bool looksLikeOpcodeWord(const uint8_t* image, uint32_t at, uint32_t bound)
{
    if (bound - at < 4)
        return false;
    uint32_t word;
    std::memcpy(&word, image + at, 4);
    uint32_t op = word & 0xFF;
    return (word >> 8) == 0 && op <= 10 && op != 5 && op != 6;
}

// End of the VM code that would start at `at`: just after the next NATIVE
// opcode word, or where the words stop looking like instructions.
uint32_t vmCodeEnd(const uint8_t* image, uint32_t size, uint32_t at, uint32_t bound)
{
    for (int steps = 0; steps < 4096 && at < bound && looksLikeOpcodeWord(image, at, bound); ++steps) {
        uint32_t op = image[at];
        if (op == vm::opNative)
            return at + 4;
        uint32_t length = op == vm::opReturn || op == vm::opEndFunction
                              ? 4
                              : vm::instructionLength(image, size, at, signatureLength);
        if (length == 0)
            break;
        at += length;
    }
    return at;
}

// The imm32 of `mov dword ptr [ebx], imm32`, or -1.
int64_t slotZeroStore(const cs_insn& insn)
{
    if (insn.id != X86_INS_MOV || insn.detail == nullptr || insn.detail->x86.op_count != 2)
        return -1;
    const cs_x86_op& target = insn.detail->x86.operands[0];
    const cs_x86_op& source = insn.detail->x86.operands[1];
    if (target.type != X86_OP_MEM || target.size != 4 || target.mem.base != X86_REG_EBX ||
        target.mem.index != X86_REG_INVALID || target.mem.disp != 0 || target.mem.segment != X86_REG_INVALID ||
        source.type != X86_OP_IMM)
        return -1;
    return int64_t(uint32_t(source.imm));
}

// The target of a direct jump or call, or -1.
int64_t branchTarget(csh capstone, const cs_insn& insn)
{
    if (insn.detail == nullptr || insn.detail->x86.op_count != 1 || insn.detail->x86.operands[0].type != X86_OP_IMM)
        return -1;
    if (!cs_insn_group(capstone, &insn, CS_GRP_JUMP) && !cs_insn_group(capstone, &insn, CS_GRP_CALL))
        return -1;
    return int64_t(uint32_t(insn.detail->x86.operands[0].imm));
}

void appendLine(std::string& out, uint64_t address, const char* text, const char* operands)
{
    char line[256];
    std::snprintf(line, sizeof line, "    %08x: %s%s%s\n", unsigned(address), text, operands[0] ? " " : "", operands);
    out += line;
}

}  // namespace

int signatureLength(uint32_t command)
{
    return command < uint32_t(vm::commandCount) ? int(std::strlen(vm::commandTable[command].signature)) : -1;
}

ChunkEnd listNativeChunk(csh capstone, const uint8_t* image, uint32_t size, uint32_t start, uint32_t bound,
                         std::string& out)
{
    cs_insn* insn = cs_malloc(capstone);
    if (insn == nullptr)
        return {bound, false};
    std::set<uint32_t> slotTargets, branchTargets;
    const uint8_t* code = image + start;
    size_t left = bound > start ? bound - start : 0;
    uint64_t address = start;
    ChunkEnd result{bound, true};
    while (left > 0) {
        uint64_t at = address;
        if (!cs_disasm_iter(capstone, &code, &left, &address, insn)) {
            char bytes[64] = "";
            for (uint32_t i = 0; i < 4 && at + i < bound; ++i)
                std::snprintf(bytes + std::strlen(bytes), sizeof bytes - std::strlen(bytes), " %02x", image[at + i]);
            appendLine(out, at, "error: cannot decode native code; bytes", bytes + 1);
            result.ok = false;
            break;
        }
        appendLine(out, at, insn->mnemonic, insn->op_str);
        if (int64_t t = slotZeroStore(*insn); t >= 0)
            slotTargets.insert(uint32_t(t));
        if (int64_t t = branchTarget(capstone, *insn); t >= 0)
            branchTargets.insert(uint32_t(t));
        if (insn->id != X86_INS_RET && insn->id != X86_INS_JMP)
            continue;
        uint32_t next = uint32_t(address);
        if (next >= bound || slotTargets.count(next)) {
            result.end = next;
            break;
        }
        if (!looksLikeOpcodeWord(image, next, bound))
            continue;
        auto target = branchTargets.lower_bound(next);
        if (target == branchTargets.end() || *target >= vmCodeEnd(image, size, next, bound)) {
            result.end = next;
            break;
        }
    }
    cs_free(insn, 1);
    return result;
}

}  // namespace vxdump
