// Whole programs run headless through the player: what a program can see of
// calls, returns, string values, comparisons and failures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {
std::string show(int slot) { return showSlot(slot); }
std::vector<std::string> texts(const PlayerRun& run) { return boxTexts(run); }
}  // namespace

TEST(VmPrograms, MainThatOnlyReturnsEndsNormally)
{
    auto p = runSource(".func main frame=9\nreturn\n");
    EXPECT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_TRUE(p->run.boxes.empty());
}

TEST(VmPrograms, CallPassesArgumentsAndZeroOperandAndRawResults)
{
    auto p = runSource(R"(
.func main frame=50
native
  mov dword ptr [ebx+40], 7
  vmgoto m1
endnative
m1:
call f 11 10 0
)" + show(11) + R"(
call fl 12
)" + show(12) + R"(
return
.func f frame=12 params=9,10
native
  mov eax, [ebx+36]
  imul eax, eax, 100
  add eax, [ebx+40]
  mov [ebx+32], eax
  vmgoto f1
endnative
f1:
return
.func fl frame=9
native
  mov dword ptr [ebx+32], 0x3FC00000
  vmgoto f2
endnative
f2:
end_function
)");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // 7 * 100 + 0: the argument operand 0 gave the parameter 0; 1.5f arrives as its bits.
    EXPECT_EQ(texts(p->run), (std::vector<std::string>{"700", "1069547520"}));
}

TEST(VmPrograms, ReturnedStringIsCopiedToTheCaller)
{
    auto p = runSource(R"(
.func main frame=50
call g 12
command S@MSG 41 12 0 0 0 0
call g 13
str_concat 12 13 14
command S@MSG 41 14 0 0 0 0
return
.func g frame=12
.const 9 "hello"
str_assign 10 9
str_concat 10 9 8
return
)");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(texts(p->run), (std::vector<std::string>{"hellohello", "hellohellohellohello"}));
}

TEST(VmPrograms, StringComparisons)
{
    // Slot 10 is never assigned (absent), slot 11 holds "", 12 "a",
    // 13 "ア" (double-byte) and 14 "ｱ" (single-byte katakana).
    std::string src = R"(
.func main frame=60
.const 20 ""
.const 21 "a"
.const 22 "ア"
.const 23 "ｱ"
.const 24 "ab"
str_assign 11 20
str_assign 12 21
str_assign 13 22
str_assign 14 23
)";
    struct Case {
        const char* code;
        int first, second;
        const char* expected;
    };
    const Case cases[] = {
        {"eq", 11, 10, "-1"}, {"eq", 10, 10, "-1"}, {"gt", 12, 11, "-1"}, {"lt", 12, 11, "0"},
        {"lt", 10, 12, "-1"}, {"ge", 11, 10, "-1"}, {"ne", 12, 12, "0"},  {"le", 12, 24, "-1"},
        // A double-byte character is one unit and orders after single bytes.
        {"gt", 13, 14, "-1"}, {"lt", 14, 13, "-1"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        src += "str_compare " + std::string(c.code) + " " + std::to_string(c.first) + " " +
               std::to_string(c.second) + " 30\n" + show(30);
        expected.push_back(c.expected);
    }
    src += "return\n";
    auto p = runSource(src);
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(texts(p->run), expected);
}

TEST(VmPrograms, StoreReusesRecordsThatFitAndRegrowsOthers)
{
    // Slot 11 records the capacity word of slot 10's record after each store.
    std::string capacity = R"(
native
  mov eax, [ebx+40]
  mov eax, [eax+4]
  mov [ebx+44], eax
  mov eax, [ebx+40]
  sub eax, [ebx+48]
  mov [ebx+52], eax
  mov eax, [ebx+40]
  mov [ebx+48], eax
  vmgoto %L
endnative
%L:
)";
    auto step = [&](const std::string& label) {
        std::string s = capacity;
        for (size_t at; (at = s.find("%L")) != std::string::npos;)
            s.replace(at, 2, label);
        return s + show(11);
    };
    std::string longText(80, 'x');
    auto p = runSource(".func main frame=60\n.const 20 \"0123456789\"\n.const 21 \"" + longText +
                       "\"\nstr_assign 10 20\n" + step("a1") + "str_assign 10 20\n" + step("a2") + show(13) +
                       "str_assign 10 21\n" + step("a3") + "return\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // 10 bytes need 75; the same text again keeps the record (address moved by 0);
    // 80 bytes need 145, so the record is regrown.
    EXPECT_EQ(texts(p->run), (std::vector<std::string>{"75", "75", "0", "145"}));
}

TEST(VmPrograms, CalleeGrowingASharedParameterLeavesTheCallerValid)
{
    std::string longText(200, 'L');
    auto p = runSource(R"(
.func main frame=50
.const 9 "abc"
str_assign 10 9
call grow 0 10
command S@MSG 41 10 0 0 0 0
call shrink 0 10
command S@MSG 41 10 0 0 0 0
return
.func grow frame=50 params=9
.const 10 ")" + longText + R"("
str_assign 9 10
command LENG 11 9
)" + show(11) + R"(
return
.func shrink frame=12 params=9
.const 10 "xy"
str_assign 9 10
return
)");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // The longer text did not fit the caller's record: the callee got a record
    // of its own and the caller still reads "abc". A text that fits is written
    // into the shared record, so the caller sees it, as it always has.
    EXPECT_EQ(texts(p->run), (std::vector<std::string>{"200", "abc", "xy"}));
}
