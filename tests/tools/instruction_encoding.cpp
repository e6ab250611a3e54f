// Each instruction form assembles to exactly the expected words, and vxdump
// lists it back; native chunks resolve vmgoto and jumps across chunks.
#include "image_file.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;
using toolstest::AssembledImage;
using toolstest::assembleImage;

// The test swaps it for a real offset before comparing, so no expected word may have this value
// for another reason.
constexpr uint32_t next = 0xEEEE0001;  // stands for "offset of the next instruction"

// One instruction form, checked in both directions: source to words through vxasm, and words to
// listing through vxdump.
struct EncodingCase {
    const char* source;  // main program's code
    // What the image must hold from offset 36 on, opcode word first.
    std::vector<uint32_t> words;
    const char* listing;  // a line vxdump prints for it, or null
};

// Function 1 takes two parameters, function 2 is external with three; with
// three table entries the main code starts at 12 + 24 = 36 (0x24).
std::string program(const std::string& mainCode)
{
    // Main has no .const lines, which would lengthen its record and move the code away from 36.
    // The other two functions give the call and exfunc_call cases their targets, numbers 1 and 2.
    return ".func main frame=20 globals=7\n" + mainCode +
           "\n.func two frame=14 params=9,10\n    return\n"
           ".exfunc ext dll=\"libvxtest.so\" symbol=\"vx_sum\" result=int params=int,string,int\n";
}

TEST(InstructionEncoding, EachFormGivesItsWords)
{
    // The .byte case shows the byte order: 1, 2, 3, 4 read back as 0x04030201. In the .org case
    // the code starts at 0x24, so reaching 0x30 takes 12 zero bytes, and return adds a zero word
    // of its own. vxdump therefore lists the first zero word as the return and the 12 bytes from
    // 0x28 to 0x34 as padding.
    const EncodingCase cases[] = {
        {"return", {0}, "00000024: return\n"},
        {"end_function", {4}, "00000024: end_function\n"},
        {"call two 8 11 12", {1, 1, 8, 11, 12}, "00000024: call 1 result 8 args 11, 12\n"},
        {"call 1, 0, 0, 13", {1, 1, 0, 0, 13}, "call 1 result 0 args 0, 13\n"},
        {"command G@SETUP 10 11 12 13 14 15", {3, 1, next, 10, 11, 12, 13, 14, 15},
         "command G@SETUP result 10 args 11, 12, 13, 14, 15\n"},
        {"command ABS 8 9", {3, 121, next, 8, 9}, "command ABS result 8 args 9\n"},
        {"command G@FLIP 0", {3, 9, next, 0}, "command G@FLIP result 0\n"},
        {"command #300 8 1 2", {3, 300, next, 8, 1, 2}, "error: 00000024: command number 300 is not in the command table"},
        {"str_assign 9 10", {7, 0x80, 9, 10, 0, 0}, "str_assign 9 10 mode=0x80 offset=0 flags=0\n"},
        {"str_assign 9 10 mode=0xA0 offset=2 flags=first", {7, 0xA0, 9, 10, 2, 0x80000000},
         "str_assign 9 10 mode=0xa0 offset=2 flags=first\n"},
        {"str_concat 9 10 11 flags=second", {8, 0x80, 9, 10, 11, 0x40000000},
         "str_concat 9 10 11 mode=0x80 flags=second\n"},
        {"str_compare ge 9 10 11 mode=0x82 flags=both", {9, 0x82, 44, 9, 10, 11, 0xC0000000},
         "str_compare ge 9 10 11 mode=0x82 flags=both\n"},
        {"str_compare 48 9 10 11 flags=0x40000000", {9, 0x80, 48, 9, 10, 11, 0x40000000},
         "str_compare eq 9 10 11 mode=0x80 flags=second\n"},
        {"str_compare lt 1 2 3\nstr_compare gt 1 2 3\nstr_compare le 1 2 3\nstr_compare ne 1 2 3",
         {9, 0x80, 43, 1, 2, 3, 0, 9, 0x80, 42, 1, 2, 3, 0, 9, 0x80, 45, 1, 2, 3, 0, 9, 0x80, 46, 1, 2, 3, 0},
         "str_compare ne 1 2 3"},
        // The image holds external arguments last first; the listing shows them in call order.
        {"exfunc_call ext 8 11 12 13", {10, 2, 8, 13, 12, 11}, "exfunc_call 2 result 8 args 11, 12, 13\n"},
        {".word 1, -1, 0xDEADBEEF", {1, 0xFFFFFFFF, 0xDEADBEEF}, nullptr},
        {".byte 1, 2, 3, 4, 255, -1, 0, 0", {0x04030201, 0x0000FFFF}, nullptr},
        {".org 0x30\nreturn", {0, 0, 0, 0}, "00000024: return\n00000028: padding, 12 zero bytes up to 0x34\n"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        AssembledImage image = assembleImage(dir, program(c.source));
        ASSERT_TRUE(image.ok()) << image.run.err;
        std::vector<uint32_t> expected = c.words;
        // Each case that uses `next` is a single command, so its next instruction starts where the
        // code ends: G@FLIP 0 has four words, giving 36 + 16 = 52.
        for (uint32_t& w : expected)
            if (w == next)
                w = 36 + 4 * uint32_t(expected.size());
        EXPECT_EQ(image.words(36, expected.size()), expected);
        // Word 4 is the table entry of function 1. Comparing it with the end of the code catches
        // extra words that the comparison above would not see.
        EXPECT_EQ(image.word(4), 36 + 4 * expected.size()) << "function 1's record follows the code directly";
        if (c.listing != nullptr) {
            // The exit status is not checked, because command #300 assembles but makes vxdump
            // print an error.
            testsupport::RunResult run = toolstest::dump(dir / "image.vxi");
            EXPECT_NE(run.out.find(c.listing), std::string::npos) << run.out;
        }
    }
}

// Target of the short or near jmp/jcc at `at`, or 0 when there is none.
uint32_t jumpTarget(const AssembledImage& image, uint32_t at)
{
    // Handles both sizes of jump, so the test does not depend on which one the assembler picks.
    // The displacement is signed and counts from the end of the instruction: a short jump at 100
    // with byte 0xFE (-2) leads to 100 + 2 - 2 = 100.
    uint8_t op = image.byte(at);
    if (op == 0xEB || (op >= 0x70 && op <= 0x7F))
        return at + 2 + int8_t(image.byte(at + 1));
    if (op == 0xE9)
        return at + 5 + int32_t(image.word(at + 1));
    // Near conditional jumps are 0F 80 to 0F 8F with a 32-bit displacement, six bytes in all.
    if (op == 0x0F && (image.byte(at + 1) & 0xF0) == 0x80)
        return at + 6 + int32_t(image.word(at + 2));
    return 0;
}

TEST(InstructionEncoding, NativeJumpsAndVmgotoResolveToImageOffsets)
{
    TempDir dir;
    AssembledImage image = assembleImage(dir, R"(
.func main frame=12
native                          ; 28: opcode word
    mov eax, 1                  ; 32: 5 bytes
    vmgoto after                ; 37: c7 03 imm32, c3
endnative
    command G@FLIP 0            ; 44: 16 bytes
after:
native
back:
    dec dword ptr [ebx+36]      ; 3 bytes
    jnz forward                 ; into the last chunk
    vmgoto done
endnative
    return
native
forward:
    jmp back                    ; back into the middle chunk
endnative
done:
    end_function
    .word after, back, forward, done   ; where vxasm put the labels
)");
    ASSERT_TRUE(image.ok()) << image.run.err;
    // The closing .word line is the last 16 bytes of the image. Reading the label offsets from
    // there lets the checks below compare them with the operands in the code.
    uint32_t table = uint32_t(image.imageSize()) - 16;
    uint32_t after = image.word(table), back = image.word(table + 4), forward = image.word(table + 8),
             done = image.word(table + 12);

    EXPECT_EQ(image.word(28), 2u);
    // vmgoto is a store of the target offset to [ebx] followed by ret. The chunk starts at 32, so
    // after the 5-byte mov the store is at 37, its operand at 39 and the ret at 43.
    EXPECT_EQ(image.byte(37), 0xC7);
    EXPECT_EQ(image.byte(38), 0x03);
    EXPECT_EQ(image.word(39), after);
    EXPECT_EQ(image.byte(43), 0xC3);
    // The command takes four words from 44, so its next offset is 60, which is also where `after`
    // must be.
    EXPECT_EQ(image.words(44, 4), (std::vector<uint32_t>{3, 9, 60, 0}));
    EXPECT_EQ(after, 60u);
    EXPECT_EQ(image.word(after), 2u);
    // A label inside a native block marks its first machine instruction, behind the block's opcode
    // word.
    EXPECT_EQ(back, after + 4);

    uint32_t jnz = back + 3;
    EXPECT_EQ(jumpTarget(image, jnz), forward);
    // The store of `vmgoto done` follows the jnz, which is six bytes in the near form and two in
    // the short one.
    uint32_t store = jnz + (image.byte(jnz) == 0x0F ? 6 : 2);
    EXPECT_EQ(image.byte(store), 0xC7);
    EXPECT_EQ(image.word(store + 2), done);
    EXPECT_EQ(image.word(forward - 4), 2u) << "forward is the first byte of the last chunk";
    EXPECT_EQ(jumpTarget(image, forward), back);
    EXPECT_EQ(image.word(done), 4u);
    EXPECT_EQ(done + 4, table);

    // vxdump finds each chunk's end, even the middle chunk's, whose forward
    // jump into the last chunk must not make it swallow the RETURN after it.
    testsupport::RunResult run = toolstest::dump(dir / "image.vxi");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    struct Line { uint32_t offset; const char* text; };
    // The return is one word long and stands right before the last chunk's opcode word at forward
    // - 4, hence forward - 8.
    const Line lines[] = {{0x2c, "command G@FLIP result 0"}, {after, "native"}, {forward - 8, "return"},
                          {forward - 4, "native"}, {done, "end_function"}};
    for (const Line& l : lines) {
        char line[64];
        // The line ends on both sides make this match a whole listing line, so the offset must
        // open it and nothing may follow the text.
        std::snprintf(line, sizeof line, "\n%08x: %s\n", l.offset, l.text);
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
    }
}

}  // namespace
