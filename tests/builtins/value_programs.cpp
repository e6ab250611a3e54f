// Value commands as whole programs see them: texts, the random sequence from
// start-up, arrays that native code indexes, and how failures end a run.
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace testsupport;

// Each test here assembles a small program, runs it to its end and compares the texts of its
// message boxes, in the order shown, with a fixed list. Results therefore have to reach a box:
// strings through S@MSG, numeric slots through showSlot.
TEST(ValuePrograms, TextsFromNumbersSubstringsAndFields)
{
    // Operands are slot numbers, not values: STR 30 13 14 formats slot 13 (-255) in the base held
    // by slot 14 (16), giving the 32-bit two's complement ffffff01.
    auto p = runSource(R"(
.func main frame=60
.const 9 "ABCDE"
.const 12 "AB"
.set 13 -255
.set 14 16
.set 15 1.5
.set 16 2
.set 17 10
.set 18 6
.set 19 1
.set 20 3
.set 21 4
.set 22 0
command STR 30 13 0
command S@MSG 41 30 0 0 0 0
command STR 30 13 14
command S@MSG 41 30 0 0 0 0
command STRF 30 15 0
command S@MSG 41 30 0 0 0 0
command MID 30 9 16 17
command S@MSG 41 30 0 0 0 0
command MID 30 9 18 19
command S@MSG 41 30 0 0 0 0
command MID 30 9 22 20
command S@MSG 41 30 0 0 0 0
command LSET 30 9 20
command S@MSG 41 30 0 0 0 0
command LSET 30 12 21
command S@MSG 41 30 0 0 0 0
command CHR 30 22
command S@MSG 41 30 0 0 0 0
command LENG 31 12
)" + showSlot(31) + "return\n");
    // MID counts from 1 and clips the length: start 2, length 10 of ABCDE gives BCDE. Start 6 lies
    // past the end and start 0 before the text, so both give an empty text. LSET cuts or pads with
    // spaces to the exact width.
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(boxTexts(p->run), (std::vector<std::string>{"-255", "ffffff01", "1.500000", "BCDE", "", "", "ABC",
                                                          "AB  ", "", "2"}));
}

TEST(ValuePrograms, RandomSequenceFromStartAndArraysNativeCodeIndexes)
{
    // Slots are four bytes apart from ebx, so [ebx+100] is slot 25, the array's address, and
    // [ebx+104] is slot 26. Offset 36 is element 9, the last of ten. The sum is old element 9 + 77
    // + element 0, so 77 appears only if both were zero. The second REDIMFREE checks that freeing
    // again does not fail the run.
    auto p = runSource(R"(
.func main frame=60
.set 13 1
.set 14 10
command RAND 20
command RAND 21
command RAND 22
command RANDSET 0 13
command RAND 23
command RANDSET 0 13
command RANDF 24
)" + showSlot(20) + showSlot(21) + showSlot(22) + showSlot(23) + R"(
command STRF 30 24 0
command S@MSG 41 30 0 0 0 0
command REDIM 25 14
native
  mov eax, [ebx+100]
  mov ecx, [eax+36]
  mov dword ptr [eax+36], 77
  add ecx, [eax+36]
  add ecx, [eax]
  mov [ebx+104], ecx
  vmgoto shown
endnative
shown:
)" + showSlot(26) + R"(
command REDIMFREE 0 25
command REDIMFREE 0 25
return
)");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // The first draws after start-up, the same first draw after RANDSET 1,
    // 41 / 32767 as a float, and the array: zero-filled, then written and read.
    EXPECT_EQ(boxTexts(p->run),
              (std::vector<std::string>{"41", "18467", "6334", "41", "0.001251", "77"}));
}

namespace {

// The body runs after the shared setup; an empty boxes list means the run must end without showing
// anything.
struct EndingCase {
    const char* what;
    std::string body;
    int exitCode;
    std::vector<std::string> boxes;
};

std::string error660(const std::string& name)
{
    return "KV0660\n\n" + name + "に指定したひとつ以上のパラメータが正しくありません";
}

}  // namespace

TEST(ValuePrograms, FailuresEndTheRunOrGoOnAsTheirResultKindSays)
{
    // Slots 13 to 15 hold the out-of-range arguments: 256, -1 and 4.
    const std::string setup = ".func main frame=60\n.const 9 \"\"\n.const 12 \"after\"\n"
                              ".set 13 256\n.set 14 -1\n.set 15 4\n";
    // No expected list contains this box's text, which proves that the failing command stopped the
    // run before reaching it.
    const std::string after = "command S@MSG 41 12 0 0 0 0\nreturn\n";
    const EndingCase cases[] = {
        {"ASC and S@WINVERGET report and go on with 0; CHR 256 ends",
         "command ASC 20 9\n" + showSlot(20) + "command ASC 20 0\n" + showSlot(20) + "command S@WINVERGET 20 15\n" +
             showSlot(20) + "command CHR 30 13\n" + after,
         2,
         {error660("ASC"), "0", error660("ASC"), "0", error660("S@WINVERGET"), "0", error660("CHR")}},
        {"CHR -1", "command CHR 30 14\n" + after, 2, {error660("CHR")}},
        {"S@BACKGROUND -1", "command S@BACKGROUND 0 14\n" + after, 2, {error660("S@BACKGROUND")}},
        {"S@SYSACTCHK with an empty name", "command S@SYSACTCHK 20 9\n" + after, 2, {error660("S@SYSACTCHK")}},
        {"S@WINEXIT mode 4", "command S@WINEXIT 0 15 0\n" + after, 2, {error660("S@WINEXIT")}},
        {"MID of no string ends silently", "command MID 30 0 14 14\n" + after, 2, {}},
        {"REDIM -1 ends silently", "command REDIM 20 14\n" + after, 2, {}},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = runSource(setup + c.body);
        EXPECT_EQ(p->run.result.exitCode, c.exitCode) << p->run.result.err;
        EXPECT_EQ(boxTexts(p->run), c.boxes);
    }
}
