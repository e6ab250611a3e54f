// VM instructions are written back in vxasm's own syntax, one per line after
// their hex image offset, so that a listing reads like the source it came from
// (exfunc_call arguments too appear first to last, as they are written).
#include "code_listing.h"

#include "native_listing.h"

#include "vm/command_table.h"
#include "vm/program_image.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vxdump {

namespace {

// Walks the code of one function from its start to a bound and appends a text line for each
// instruction. CodeLister::run calls step until the bound is reached or step returns false; step
// handles returns and native chunks itself and passes the other instructions to
// operandInstruction, and each of them moves the shared offset past what it listed. Stopping is
// not the same as failing: padding or data after a return ends the listing with success, while
// broken code writes an error line and sets failed_, which decides the result.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string flagsText(uint32_t flags)
{
    switch (flags) {
    case 0x80000000u: return "first";
    case 0x40000000u: return "second";
    case 0xC0000000u: return "both";
    default: return flags == 0 ? "0" : hex(flags);
    }
}

std::string compareCode(uint32_t code)
{
    // Only the low byte picks the name; a code without one, such as 47, is written as a decimal
    // number.
    switch (code & 0xFF) {
    case 42: return "gt";
    case 43: return "lt";
    case 44: return "ge";
    case 45: return "le";
    case 46: return "ne";
    case 48: return "eq";
    default: return std::to_string(code);
    }
}

class CodeLister {
public:
    CodeLister(const uint8_t* image, uint32_t size, csh capstone, std::string& out)
        : image_(image), size_(size), capstone_(capstone), out_(out) {}

    bool run(uint32_t start, uint32_t bound);

private:
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Does no bounds check, so callers must know that four bytes are there. The copy allows
    // offsets that are not aligned.
    uint32_t word(uint32_t offset) const { uint32_t v; std::memcpy(&v, image_ + offset, 4); return v; }
    bool step(uint32_t& at, uint32_t bound);
    bool operandInstruction(uint32_t& at, uint32_t op);
    std::string slots(uint32_t at, uint32_t count, bool reversed) const;
    void leftover(uint32_t at, uint32_t bound);
    bool zeroes(uint32_t at, uint32_t bound) const;

    const uint8_t* image_;
    uint32_t size_;
    csh capstone_;
    std::string& out_;
    // Kept apart from step's result, because step also returns false at a normal end.
    bool failed_ = false;
    // Stays set from the first return onwards, whatever instructions follow it. It decides whether
    // undecodable bytes count as data or as an error.
    bool sawReturn_ = false;
};

void CodeLister::print(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out_ += line;
    out_ += '\n';
}

bool CodeLister::run(uint32_t start, uint32_t bound)
{
    // A start equal to the bound passes and lists nothing.
    if (start > bound) {
        print("error: code at 0x%x starts past the next record or the image end (0x%x)", start, bound);
        return false;
    }
    uint32_t at = start;
    while (at < bound && step(at, bound)) {
    }
    return !failed_;
}

bool CodeLister::zeroes(uint32_t at, uint32_t bound) const
{
    for (; at < bound; ++at)
        if (image_[at] != 0)
            return false;
    return true;
}

// Bytes that are no instruction: after a return they are data or padding the
// program never reaches; before any return the code itself is broken.
void CodeLister::leftover(uint32_t at, uint32_t bound)
{
    if (sawReturn_) {
        print("%08x: %u bytes up to 0x%x hold no instruction (not listed)", at, bound - at, bound);
        return;
    }
    if (bound - at < 4)
        print("error: %08x: %u stray bytes before 0x%x", at, bound - at, bound);
    else
        print("error: %08x: no instruction here (word 0x%08x)", at, word(at));
    failed_ = true;
}

// Lists one instruction and moves `at` past it; false when the listing stops.
bool CodeLister::step(uint32_t& at, uint32_t bound)
{
    // With fewer than four bytes left, the all-ones word fails the test below, so a short tail
    // goes to leftover without being read past the bound.
    uint32_t w = bound - at >= 4 ? word(at) : 0xFFFFFFFFu;
    uint32_t op = w & 0xFF;
    // An instruction word holds its opcode in the low byte and zeros above it. Two values inside
    // the opcode range are refused as well.
    if ((w >> 8) != 0 || op > vm::opExfuncCall || op == 5 || op == vm::opStart) {
        leftover(at, bound);
        return false;
    }
    if (op == vm::opReturn || op == vm::opEndFunction) {
        print("%08x: %s", at, op == vm::opReturn ? "return" : "end_function");
        at += 4;
        sawReturn_ = true;
        // zeroes is also true for an empty range, so the first test prevents a padding line of 0
        // bytes. If anything nonzero follows, listing goes on, since code may continue after a
        // return.
        if (at < bound && zeroes(at, bound)) {
            print("%08x: padding, %u zero bytes up to 0x%x", at, bound - at, bound);
            return false;
        }
        return true;
    }
    if (op == vm::opNative) {
        print("%08x: native", at);
        // The chunk begins right after the 4-byte opcode word, and its reported end is where VM
        // instructions resume.
        ChunkEnd end = listNativeChunk(capstone_, image_, size_, at + 4, bound, out_);
        if (!end.ok) {
            print("error: native chunk at %08x cannot be decoded; listing of this function stops", at);
            failed_ = true;
            return false;
        }
        at = end.end;
        return true;
    }
    return operandInstruction(at, op);
}

std::string CodeLister::slots(uint32_t at, uint32_t count, bool reversed) const
{
    std::string text;
    // Reversed reading turns storage order into written order: with three arguments it takes the
    // words at offsets 8, 4 and 0. A count of zero gives an empty text.
    for (uint32_t i = 0; i < count; ++i)
        text += (i ? ", " : " args ") + std::to_string(word(at + 4 * (reversed ? count - 1 - i : i)));
    return text;
}

bool CodeLister::operandInstruction(uint32_t& at, uint32_t op)
{
    // The length of a call depends on the called function's record, which is why signatureLength
    // is passed in. Zero means that no length could be found, and without one the next instruction
    // cannot be located.
    uint32_t length = vm::instructionLength(image_, size_, at, signatureLength);
    if (length == 0) {
        if (op == vm::opCommand)
            print("error: %08x: command number %u is not in the command table", at, at + 8 <= size_ ? word(at + 4) : 0);
        else
            print("error: %08x: %s names function %u, which has no readable record", at,
                  op == vm::opCall ? "call" : "exfunc_call", at + 8 <= size_ ? word(at + 4) : 0);
        failed_ = true;
        return false;
    }
    // Added in 64 bits, so that an offset near 2^32 cannot wrap and pass the test.
    if (uint64_t(at) + length > size_) {
        print("error: %08x: instruction of %u bytes runs past the image end", at, length);
        failed_ = true;
        return false;
    }
    // A call without arguments is 12 bytes long and has no fourth word, so c is read only for
    // longer instructions.
    uint32_t a = word(at + 4), b = word(at + 8), c = length > 12 ? word(at + 12) : 0;
    switch (op) {
    case vm::opCall:
    case vm::opExfuncCall:
        print("%08x: %s %u result %u%s", at, op == vm::opCall ? "call" : "exfunc_call", a, b,
              slots(at + 12, (length - 12) / 4, op == vm::opExfuncCall).c_str());
        break;
    case vm::opCommand: {
        // A command stores the offset of the instruction after it. At 0x100 with two arguments the
        // length is 16 + 8 = 24, so 0x118 is expected; another value is noted behind a semicolon,
        // which vxasm reads as a comment.
        std::string note = b == at + length ? "" : " ; next-offset word " + hex(b) + ", expected " + hex(at + length);
        print("%08x: command %s result %u%s%s", at, vm::commandTable[a].name, c,
              slots(at + 16, (length - 16) / 4, false).c_str(), note.c_str());
        break;
    }
    case vm::opStrAssign:
        // The mode is the first operand word but is written after the slots, so the printed order
        // differs from the stored one here and in the two cases below.
        print("%08x: str_assign %u %u mode=%s offset=%u flags=%s", at, b, c, hex(a).c_str(), word(at + 16),
              flagsText(word(at + 20)).c_str());
        break;
    case vm::opStrConcat:
        print("%08x: str_concat %u %u %u mode=%s flags=%s", at, b, c, word(at + 16), hex(a).c_str(),
              flagsText(word(at + 20)).c_str());
        break;
    case vm::opStrCompare:
        print("%08x: str_compare %s %u %u %u mode=%s flags=%s", at, compareCode(b).c_str(), c, word(at + 16),
              word(at + 20), hex(a).c_str(), flagsText(word(at + 24)).c_str());
        break;
    }
    at += length;
    return true;
}

}  // namespace

bool listCode(const uint8_t* image, uint32_t size, csh capstone, uint32_t start, uint32_t bound, std::string& out)
{
    // Each call builds a new lister, so a return seen in one function does not affect how the next
    // is judged.
    return CodeLister(image, size, capstone, out).run(start, bound);
}

}  // namespace vxdump
