// What native chunks find when they are entered: the frame in EBX, the
// global area through slot 3, the processor's starting control words, and
// the game's folder as the current directory.
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

TEST(NativeContract, ChunksSeeFrameGlobalsAndStartingControlWords)
{
    auto p = runSource(R"(
.func main frame=50 globals=8
native
  fnstcw word ptr [ebx+40]
  movzx eax, word ptr [ebx+40]
  mov [ebx+40], eax
  stmxcsr dword ptr [ebx+44]
  mov eax, [ebx+12]
  mov dword ptr [eax+28], 1234
  mov ecx, [eax+28]
  mov [ebx+48], ecx
  fld1
  fstp dword ptr [ebx+52]
  vmgoto a
endnative
a:
)" + showSlot(10) + showSlot(11) + showSlot(12) + showSlot(13) + R"(
native
  mov dword ptr [ebx+60], 0x0C7F
  fldcw word ptr [ebx+60]
  vmgoto b
endnative
b:
native
  fnstcw word ptr [ebx+40]
  movzx eax, word ptr [ebx+40]
  mov [ebx+40], eax
  vmgoto c
endnative
c:
)" + showSlot(10) + "return\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // 0x027F = 639, 0x1F80 = 8064, the global slot written through slot 3,
    // 1.0f = 0x3F800000; and a control word a chunk sets (0x0C7F) is kept for
    // the next chunk, as on a real processor.
    EXPECT_EQ(boxTexts(p->run), (std::vector<std::string>{"639", "8064", "1234", "1065353216", "3199"}));
}

TEST(NativeContract, ChunksJumpAcrossChunksAndReturnThroughTheLastStore)
{
    // The first chunk jumps into the middle of the third; control comes back
    // to the VM only through that chunk's own store to slot 0.
    auto p = runSource(R"(
.func main frame=50
native
  mov dword ptr [ebx+40], 1
  jmp middle
endnative
command S@MSG 41 0 0 0 0 0
native
  mov dword ptr [ebx+40], 100
middle:
  add dword ptr [ebx+40], 10
  vmgoto after
endnative
after:
)" + showSlot(10) + "return\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(boxTexts(p->run), std::vector<std::string>{"11"});
}

TEST(NativeContract, TheGameFolderIsTheCurrentDirectory)
{
    auto p = runSource(R"(
.func main frame=50
exfunc_call cwd 10
command S@MSG 41 10 0 0 0 0
return
.exfunc cwd dll="vxtest.dll" symbol="vx_cwd" result=string
)",
                       {}, [](const TempDir& dir) { fs::copy_file(VINDARA_TESTLIB, dir / "libvxtest.so"); });
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    ASSERT_EQ(p->run.boxes.size(), 1u);
    EXPECT_EQ(fs::canonical(boxField(p->run.boxes[0], "text")), fs::canonical(p->dir.path()));
}
