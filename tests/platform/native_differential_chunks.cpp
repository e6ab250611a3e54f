// Hand-written chunks on both engines: the forms the random sequences do
// not reach (absolute and 16-bit addresses, ESP and the high byte registers
// in one instruction, faults in the middle of string operations, the trap
// flag, recursion off the end of the stack, state kept between calls).
#include <gtest/gtest.h>

#include <string>

#include "native_differential.h"

namespace {

using namespace nativetest;
using platform::NativeFault;

// One row of the table that chunkCases builds. The test assembles source, runs it on both engines
// under mask, and then checks ends against the emulator's outcome alone; the translator is held to
// the same result by the comparison. The defaults let a row that ends normally and needs no
// exceptions give just its name and source.
struct ChunkCase {
    const char* what;
    std::string source;
    NativeFault ends = NativeFault::None;  // how both engines end
    CompareMask mask = {};
};

// What the emulator does not model in some cases below.
CompareMask fcomiFlags()  // FCOMI leaves OF, SF and AF there
{
    CompareMask m;
    // 0x0CD5 is CF, PF, AF, ZF, SF, DF and OF; taking away 0x0890 (OF, SF and AF) leaves 0x0445.
    // CF, PF and ZF, which carry the result of the compare, are therefore still checked, and so is
    // DF.
    m.eflags = 0x0CD5 & ~0x0890u;
    return m;
}
CompareMask mmxRegisters()  // MMX writes set the x87 exponent bits to ones
{
    CompareMask m;
    // Depth 0 leaves every ST register out. The MMX result is still checked, because the chunk
    // stores mm1 into the frame, which belongs to the compared state.
    m.x87Depth = 0;
    return m;
}
CompareMask fullX87Stack()  // all eight registers compared, whatever the translator reports as empty
{
    CompareMask m;
    // The default of -1 would go by the translator's own report of how many registers are in use,
    // so a register wrongly reported as empty would go unnoticed. The fixed depth of 8 takes that
    // report out of the decision.
    m.x87Depth = 8;
    return m;
}
CompareMask partialPopad()  // POPAD that faults has already changed some registers
{
    CompareMask m;
    m.registersOnFault = false;
    return m;
}

// The 0x prefix makes the assembler read the digits as hexadecimal: 4096 comes out as 0x1000.
// Eight digits and the terminator are the longest output, which fits the 16-byte buffer.
std::string hex(uint32_t v) { return "0x" + ([&] { char b[16]; std::snprintf(b, sizeof b, "%X", v); return std::string(b); })(); }

// Takes the frame address because one case writes absolute addresses into its source, so the table
// can be built only once an EnginePair exists. The other frame accesses go through EBX.
std::vector<ChunkCase> chunkCases(uint32_t frame)
{
    // In the first case ECX is 3, so [ecx*8+slot] reads at frame + 64 + 24 = frame + 88, while
    // ds:[slot] reads and writes frame + 64 itself.
    std::string slot = hex(frame + 64);  // an absolute address inside the frame
    // Several rows depend on exact numbers. BX 0xFF00 plus SI 0x200 wraps to 0x0100, which is
    // unmapped. The move to 0xEFFFFFF0 has room for four doublewords before 0xF0000000, so it
    // faults with 60 of its 64 still to go. ADDR16 LOOP counts CX alone, so ECX 0x10003 gives
    // three rounds and ends as 0x10000. ADD to unmapped memory reads before it writes, hence
    // ReadUnmapped. The value 0x102 sets the trap flag, so the trap comes after INC EAX, and INC
    // ECX does not run.
    return {
        {"every addressing form",
         "mov ecx, 3\n mov eax, [ebx+8]\n add eax, [ebx+ecx*4+0x100]\n add eax, [ecx*8+" + slot + "]\n"
         "add eax, ds:[" + slot + "]\n mov ds:[" + slot + "], eax\n lea edx, [eax+ecx*2-7]\n"
         "mov [ebx+ecx*1+0x7F0], dx\n test eax, eax\n ret"},
        {"ESP as a register and as a base",
         "mov eax, esp\n lea esi, [esp-16]\n sub esp, 8\n mov [esp+4], eax\n add dword ptr [esp], 5\n"
         "xchg esp, esi\n xchg esi, esp\n mov ecx, [esp+4]\n bswap esp\n bswap esp\n add esp, 8\n"
         "cmp eax, esp\n ret"},
        {"high byte registers next to ESP",
         "mov eax, 0x1234\n mov byte ptr [esp-2], ah\n movzx ecx, byte ptr [esp-2]\n mov dh, [esp+ecx*1-0x14]\n"
         "xchg ch, [esp-2]\n cmp ch, dh\n ret"},
        {"16-bit addresses wrap at 64 KiB", "mov esi, 0x12345\n addr16 lea cx, [bx+si+0x10]\n addr16 lea eax, [bp+di-2]\n"
                                             "cmp ecx, eax\n ret"},
        {"a 16-bit address below 64 KiB faults", "mov ebx, 0xFF00\n mov esi, 0x200\n addr16 mov eax, [bx+si]\n ret", NativeFault::ReadUnmapped},
        {"xlat", "mov eax, 0x1117\n lea ebx, [ebx+0x40]\n xlatb\n test al, al\n ret"},
        {"bit strings reach outside the operand",
         "mov eax, -100\n bts [ebx+0x200], eax\n mov ecx, 1000\n btc dword ptr [ebx+0x80], ecx\n"
         "mov dx, -9\n btr word ptr [ebx+0x300], dx\n setc al\n bt dword ptr [ebx+0x200], 37\n ret"},
        {"repeated strings in both directions",
         "lea esi, [ebx+0x100]\n lea edi, [ebx+0x180]\n mov ecx, 40\n rep movsb\n std\n lea edi, [ebx+0x3FC]\n"
         "mov ecx, 16\n mov eax, 0x11223344\n rep stosd\n cld\n lea esi, [ebx+0x100]\n lea edi, [ebx+0x180]\n"
         "mov ecx, 80\n repe cmpsb\n mov al, 0x44\n lea edi, [ebx+0x340]\n mov ecx, 100\n repne scasb\n ret"},
        {"a repeated move stops at the unmapped end of the heap",
         "lea esi, [ebx+0x100]\n mov edi, 0xEFFFFFF0\n mov ecx, 64\n rep movsd\n ret", NativeFault::WriteUnmapped},
        {"division by zero", "xor ecx, ecx\n mov eax, 7\n div ecx\n ret", NativeFault::DivideError},
        {"quotient overflow", "mov eax, 0x80000000\n cdq\n mov ecx, -1\n idiv ecx\n ret", NativeFault::DivideError},
        {"aam by zero", "mov eax, 0x1234\n aam 0\n ret", NativeFault::DivideError},
        {"decimal adjustments", "mov eax, 0x0109\n add al, 8\n aaa\n mov ecx, eax\n sub al, 9\n aas\n aam 7\n aad 5\n"
                                "test eax, eax\n ret"},
        {"stack frames", "pushad\n pushfd\n enter 24, 0\n mov [ebp-4], eax\n enter 8, 3\n push dword ptr [ebp-8]\n leave\n"
                         "leave\n popfd\n popad\n push 0x8D5\n popfd\n pushfd\n pop edx\n ret"},
        {"16-bit pushes and pops", "push ax\n push 0x1234\n pushw 7\n pop cx\n pop edx\n pop si\n pushfw\n popfw\n pusha\n popa\n ret"},
        {"calls through registers, memory and tables",
         "call 1f\n jmp 2f\n1:\n mov eax, 5\n ret\n2:\n lea ecx, [ebx+0x40]\n call 3f\n3:\n pop edx\n"
         "add edx, 4f - 3b\n mov [ebx+0x40], edx\n call dword ptr [ecx]\n push 0x99\n call 5f\n jmp 6f\n4:\n"
         "inc eax\n ret\n5:\n mov ecx, [esp+4]\n ret 4\n6:\n lea edx, [edx+7f-4b]\n jmp edx\n nop\n7:\n ret"},
        {"loops on ECX and on CX",
         "mov ecx, 10\n xor eax, eax\n1:\n add eax, ecx\n loop 1b\n mov ecx, 0x10003\n2:\n inc eax\n addr16 loop 2b\n"
         "mov ecx, 5\n3:\n dec eax\n cmp eax, 100\n loopne 3b\n xor ecx, ecx\n jecxz 4f\n inc eax\n4:\n ret"},
        {"a long chained loop", "xor eax, eax\n mov ecx, 300000\n1:\n lea eax, [eax+ecx*2]\n xor eax, 0x55\n dec ecx\n"
                                "jnz 1b\n mov [ebx+4], eax\n ret"},
        {"x87 precision and rounding",
         "fld1\n fld dword ptr [ebx+0x100]\n fdivp st(1), st\n fst qword ptr [ebx+0x200]\n push 0x007F\n fldcw [esp]\n"
         "fld1\n fdiv st, st(1)\n fstp tbyte ptr [ebx+0x210]\n mov word ptr [esp], 0x0F7F\n fldcw [esp]\n"
         "frndint\n fist dword ptr [ebx+0x220]\n mov word ptr [esp], 0x037F\n fldcw [esp]\n fld1\n fsqrt\n"
         "fcomip st, st(1)\n fstp st(0)\n pop eax\n ret"},
        {"x87 compares into flags and moves", "fldz\n fld1\n fcom st(1)\n fnstsw ax\n sahf\n fcmovb st, st(1)\n"
                                              "fucomi st, st(1)\n fcmovnbe st, st(1)\n fxch\n fstp st(0)\n fstp st(0)\n ret",
         NativeFault::None, fcomiFlags()},
        {"x87 registers left in use", "fld1\n fldz\n fldpi\n ret"},
        {"eight pushes bring TOP back and fill the x87 stack",  // after a first exit with an empty stack
         "jmp 1f\n1:\n fld1\n fldz\n fld1\n fchs\n fld st(1)\n fld1\n fadd st, st(0)\n fldz\n fld1\n fld st(2)\n ret",
         NativeFault::None, fullX87Stack()},
        {"x87 stack overflow and underflow", "fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n"
                                             "fninit\n fstp st(0)\n ret"},
        {"MMX leaves the x87 registers in use", "movd mm1, ebx\n paddd mm1, mm1\n psllq mm1, 3\n movq [ebx+0x40], mm1\n ret",
         NativeFault::None, mmxRegisters()},
        {"SSE rounding and conversions",
         "mov eax, 7\n cvtsi2ss xmm0, eax\n mov ecx, 3\n cvtsi2ss xmm1, ecx\n divss xmm0, xmm1\n push 0x3F80\n"
         "ldmxcsr [esp]\n cvtss2si edx, xmm0\n cvtss2sd xmm2, xmm0\n sqrtsd xmm2, xmm2\n movsd [ebx+0x80], xmm2\n"
         "comiss xmm0, xmm1\n mov dword ptr [esp], 0x1F80\n ldmxcsr [esp]\n pop eax\n ret"},
        {"read from unmapped memory", "mov eax, [ebx+0x10000000]\n ret", NativeFault::ReadUnmapped},
        {"write to unmapped memory", "add dword ptr [ebx+0x20000000], 5\n ret", NativeFault::ReadUnmapped},
        {"jump to unmapped memory", "mov eax, 0x07000000\n jmp eax", NativeFault::FetchUnmapped},
        {"ud2", "inc eax\n ud2", NativeFault::InvalidInstruction},
        {"int3", "int3", NativeFault::Other},
        {"int 0x2E", "mov eax, 5\n int 0x2E", NativeFault::Other},
        {"int 0 reports a divide error", "int 0", NativeFault::DivideError},
        {"into with overflow", "mov eax, 0x7FFFFFFF\n add eax, 1\n into\n ret", NativeFault::Other},
        {"into without overflow", "mov eax, 1\n into\n ret"},
        {"bound out of range", "mov dword ptr [ebx+0x40], 10\n mov dword ptr [ebx+0x44], 20\n mov eax, 21\n"
                               "bound eax, [ebx+0x40]\n ret", NativeFault::Other},
        {"recursion runs off the stack", "1:\n push eax\n call 1b", NativeFault::StackOverflow},
        {"the trap flag traps after the next instruction", "push 0x102\n popfd\n inc eax\n inc ecx\n ret", NativeFault::Other},
        {"popad near the top of the stack faults at the first unmapped slot", "add esp, 12\n popad\n ret", NativeFault::ReadUnmapped,
         partialPopad()},
    };
}

TEST(NativeDifferential, HandWrittenChunksEndInTheSameState)
{
    // One pair serves all the cases, so whatever an engine keeps from one run is still there in
    // the next; the order of the rows is therefore part of the test.
    EnginePair pair;
    ASSERT_TRUE(pair.valid());
    std::mt19937_64 rng(42);
    // Every case starts from this one state: compare takes it by const reference, and what a chunk
    // changes comes back in separate EndState objects.
    StartState start = randomStart(rng);
    for (const ChunkCase& c : chunkCases(pair.frameAddress())) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> code = assembleX86(c.source);
        // An ASSERT leaves the whole test, so a source that does not assemble stops the remaining
        // cases too; the EXPECT checks below let the loop go on.
        ASSERT_FALSE(code.empty());
        EndState reference;
        EXPECT_EQ(pair.compare(code, start, c.mask, &reference), "") << c.source;
        // Agreement alone is not enough: both engines could stop early with the same wrong fault,
        // and the comparison would still pass. This check pins the fault to the one the chunk was
        // written for.
        EXPECT_EQ(reference.outcome.fault, c.ends) << platform::describeNativeFault(reference.outcome.fault);
    }
}

}  // namespace
