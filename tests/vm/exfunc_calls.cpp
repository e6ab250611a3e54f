// Programs calling functions of host libraries through EXFUNC.
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Puts the test library into the game folder under the given .so names.
std::function<void(const TempDir&)> withLibraries(std::vector<std::string> names)
{
    return [names](const TempDir& dir) {
        for (const std::string& n : names)
            fs::copy_file(VINDARA_TESTLIB, dir / n, fs::copy_options::overwrite_existing);
    };
}

const char* declarations = R"(
.exfunc add dll="vxtest.dll" symbol="vx_add" result=int params=int,int
.exfunc sub3 dll="vxtest.dll" symbol="vx_sub3" result=int params=int,int,int
.exfunc label dll="VXTEST.DLL" symbol="vx_label" result=string params=string,int
.exfunc none dll="vxtest.dll" symbol="vx_null" result=string
.exfunc bumpA dll="vxtest.dll" symbol="vx_bump" result=none
.exfunc countA dll="vxtest.dll" symbol="vx_counter" result=int
.exfunc countB dll="vxtes2.dll" symbol="vx_counter" result=int
)";

}  // namespace

TEST(ExfuncCalls, ArgumentsResultsAndLibraryCache)
{
    std::string src = R"(
.func main frame=60
.const 9 "n"
native
  mov dword ptr [ebx+40], 7
  mov dword ptr [ebx+44], 5
  mov dword ptr [ebx+48], 1
  vmgoto a
endnative
a:
exfunc_call add 12 10 11
)" + showSlot(12) + R"(
exfunc_call sub3 12 10 11 13
)" + showSlot(12) + R"(
exfunc_call label 14 9 10
command S@MSG 41 14 0 0 0 0
exfunc_call none 14
command LENG 12 14
)" + showSlot(12) + R"(
exfunc_call bumpA 0
exfunc_call bumpA 0
exfunc_call countA 12
)" + showSlot(12) + R"(
exfunc_call countB 12
)" + showSlot(12) + "return\n" + declarations;
    // vxtest.dll and VXTEST.DLL differ in case: two cache entries; vxtes2.dll
    // has the same name length as vxtest.dll and is still a library of its own.
    auto p = runSource(src, {}, withLibraries({"libvxtest.so", "libVXTEST.so", "vxtes2.so"}));
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err << p->run.result.out;
    // 7 + 5; 7 - 5 - 0 (operand 13 was never set); "n:7"; a null text is empty;
    // the counter of the first library is 2 and the second's untouched.
    EXPECT_EQ(boxTexts(p->run), (std::vector<std::string>{"12", "2", "n:7", "0", "2", "0"}));
}

TEST(ExfuncCalls, MissingLibraryAndMissingFunctionNameThemInTheMessage)
{
    struct Case {
        const char* declaration;
        const char* text;
    };
    const Case cases[] = {
        {".exfunc f dll=\"nosuch.dll\" symbol=\"vx_add\" result=int params=int,int",
         "KV0760\n\nnosuch.dll（EXFUNCで指定したDLLファイル）\nが見つかりません"},
        {".exfunc f dll=\"vxtest.dll\" symbol=\"vx_nothing\" result=int params=int,int",
         "KV0761\n\nvx_nothing（EXFUNCで指定したDLL内の関数）\nが見つかりません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        auto p = runSource(std::string(".func main frame=20\nexfunc_call f 10 11 12\nreturn\n") + c.declaration + "\n",
                           {}, withLibraries({"libvxtest.so"}));
        EXPECT_EQ(p->run.result.exitCode, 2);
        ASSERT_EQ(p->run.boxes.size(), 1u);
        EXPECT_EQ(boxField(p->run.boxes[0], "text"), c.text);
    }
}

TEST(ExfuncCalls, LibrariesOutsideTheGameFolderComeFromTheSystemPath)
{
    TempDir libs;
    fs::copy_file(VINDARA_TESTLIB, libs / "libvxtest.so");
    auto p = runSource(std::string(".func main frame=60\nnative\n mov dword ptr [ebx+40], 40\n"
                                   " mov dword ptr [ebx+44], 2\n vmgoto a\nendnative\na:\n"
                                   "exfunc_call add 12 10 11\n") +
                           showSlot(12) + "return\n" + declarations,
                       {{"LD_LIBRARY_PATH", libs.path().string()}});
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(boxTexts(p->run), std::vector<std::string>{"42"});
}

// A hardware fault inside an external function (or in reading the text it
// gives back) ends the program with a message naming the function, as a
// fault in native code does, on either engine (the translator's fault
// handler passes the fault on).
TEST(ExfuncCalls, AFaultInsideTheFunctionEndsTheProgramWithItsName)
{
    struct Case {
        const char* what;
        const char* declaration;
        const char* arguments;  // slot 9 a text, slot 10 zero, slot 11 0x7FFFFFFF
        const char* text;       // the message, up to the address where there is one
    };
    const Case cases[] = {
        {"memset past the end of memory",
         ".exfunc f dll=\"libc.so.6\" symbol=\"memset\" result=int params=string,int,int", "9 10 11",
         "The program stopped: invalid memory access in the external function memset of libc.so.6 (address 0x"},
        {"endless recursion", ".exfunc f dll=\"vxtest.dll\" symbol=\"vx_recurse\" result=int params=int", "10",
         "The program stopped: stack overflow in the external function vx_recurse of vxtest.dll."},
        {"division by zero", ".exfunc f dll=\"vxtest.dll\" symbol=\"vx_divide\" result=int params=int", "10",
         "The program stopped: divide error in the external function vx_divide of vxtest.dll."},
        {"an integer taken for a text", ".exfunc f dll=\"libc.so.6\" symbol=\"abs\" result=string params=int", "11",
         "The program stopped: unreadable text result in the external function abs of libc.so.6."},
    };
    for (const char* engine : {"translator", "unicorn"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on " + engine);
            std::string source = std::string(".func main frame=40\n.const 9 \"a text\"\n.const 12 \"not reached\"\n"
                                             "native\n  mov dword ptr [ebx+44], 0x7FFFFFFF\n  vmgoto go\nendnative\n"
                                             "go:\nexfunc_call f 20 ") +
                                 c.arguments + "\ncommand S@MSG 0 12 0 0 0 0\nreturn\n" + c.declaration + "\n";
            auto p = runSource(source, {{"VINDARA_NATIVE_ENGINE", engine}}, withLibraries({"libvxtest.so"}));
            EXPECT_EQ(p->run.result.exitCode, 2) << p->run.result.err;
            ASSERT_EQ(p->run.boxes.size(), 1u);
            EXPECT_EQ(boxField(p->run.boxes[0], "text").rfind(c.text, 0), 0u) << p->run.boxes[0];
        }
    }
}
