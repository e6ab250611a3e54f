// System commands as whole programs see them: message-box answers, second
// copies across processes, registry values across runs and concurrent
// writers, the window state and the frame-rate key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <thread>

#include "builtins/system_queries.h"
#include "platform/os/named_lock.h"
#include "platform/os/registry_file.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Each test builds the source text of a small program, runs it with runSource and then looks at
// what the run left behind: exit code, recorded message boxes, error output or the registry file.
// Numbers held in slots reach the test through showSlot, which adds a box per slot, so boxes are
// compared in program order. The exit code is asserted first, with the error output as its
// message, because the later checks mean little after a failed run.
constexpr char registryKey[] = "Software\\KORIMETA\\KVX";

// A name no other run of the tests uses.
std::string uniqueName(const std::string& stem)
{
    // The process id separates test processes running side by side, and the random number covers
    // an id that is used again later. A name already claimed elsewhere would turn the expected
    // first claim into a refusal.
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device()());
}

}  // namespace

TEST(SystemPrograms, MessageBoxesReturnTheAnswerAndDefaultTheirCaption)
{
    // The first command passes 0 where the second passes the caption in slot 12, which is what
    // brings out the default caption. Slots 13 and 14 supply the button and icon numbers.
    auto p = runSource(R"(
.func main frame=60
.const 9 "Save?"
.const 12 "Title"
.set 13 4
.set 14 2
command S@MSG 20 9 0 13 0 14
command S@MSG 21 9 12 13 0 14
)" + showSlot(20) + showSlot(21) + "return\n",
                       {{"VINDARA_MSGBOX_ANSWERS", "6,7"}});
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // The two questions come first and use up the two answers; the boxes from showSlot follow and
    // carry those answers as text.
    ASSERT_EQ(p->run.boxes.size(), 4u);
    EXPECT_EQ(boxField(p->run.boxes[0], "caption"), "Vindara");
    EXPECT_EQ(boxField(p->run.boxes[1], "caption"), "Title");
    EXPECT_EQ(boxField(p->run.boxes[0], "buttons"), "4");
    EXPECT_EQ(boxField(p->run.boxes[0], "icon"), "2");
    EXPECT_EQ(boxField(p->run.boxes[2], "text"), "6");  // Yes
    EXPECT_EQ(boxField(p->run.boxes[3], "text"), "7");  // No
}

TEST(SystemPrograms, SecondCopiesAreSeenInThisPlayerAndFromAnotherProcess)
{
    std::string ours = uniqueName("ours"), theirs = uniqueName("theirs");
    // This test process plays the other copy that already holds a name.
    auto lock = builtins::secondCopyLockName(theirs);
    ASSERT_TRUE(lock);
    // The claim must be held before the program starts, or its check of this name would succeed.
    ASSERT_EQ(platform::claimNamedLock(*lock), platform::LockResult::Claimed);
    auto p = runSource(".func main frame=60\n.const 9 \"" + ours + "\"\n.const 12 \"" + theirs +
                       "\"\ncommand S@SYSACTCHK 20 9\ncommand S@SYSACTCHK 21 9\ncommand S@SYSACTCHK 22 12\n" +
                       showSlot(20) + showSlot(21) + showSlot(22) + "return\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // The first check of our name claims it and gives 1, the second finds it taken by the same
    // player, and the third meets the claim held by this process.
    EXPECT_EQ(boxTexts(p->run), (std::vector<std::string>{"1", "0", "0"}));
    // The player has ended, and its claim with it.
    auto again = builtins::secondCopyLockName(ours);
    EXPECT_EQ(platform::claimNamedLock(*again), platform::LockResult::Claimed);
}

namespace {

// A program that writes `count` values named PREFIX0.. with their numbers as text.
std::string registryWriter(const std::string& prefix, int count)
{
    // Slot 13 is the counter: each round turns it into text in slot 20, joins prefix and text in
    // slot 21, and stores the one under the other. The native part reaches the same slot as
    // ebx+52, which is 13 times 4 bytes, so the two must change together. The test comes after the
    // write: a count of 2 writes 0 and 1 and stops when the counter reaches 2, while a count of 0
    // would still write one value.
    return ".func main frame=60\n.const 9 \"" + prefix + "\"\n.set 13 0\n"
           "again:\ncommand STR 20 13 0\nstr_concat 9 20 21\n"
           "command S@REGSET 0 21 20\nnative\n  inc dword ptr [ebx+52]\n  cmp dword ptr [ebx+52], " +
           std::to_string(count) + "\n  jl more\n  vmgoto done\nmore:\n  vmgoto again\nendnative\ndone:\nreturn\n";
}

}  // namespace

TEST(SystemPrograms, RegistryValuesSurviveTheRunAndLaterRunsUpdateThem)
{
    TempDir config;
    // Pointing the config folder at a temporary one keeps the user's own registry file out of the
    // test.
    std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.path().string()}};
    std::string path = (config / "vindara" / "registry").string();
    auto first = runSource(registryWriter("Score", 2), env);
    ASSERT_EQ(first->run.result.exitCode, 0) << first->run.result.err;
    EXPECT_EQ(platform::readRegistryValue(path, registryKey, "Score1"), "1");

    // The name is spelled in lower case here, so the update must find the Score1 left by the first
    // run.
    auto second = runSource(R"(
.func main frame=60
.const 9 "score1"
.const 12 "updated"
.const 15 "Name"
.const 16 "ボブ"
command S@REGSET 0 9 12
command S@REGSET 0 15 16
return
)",
                            env);
    ASSERT_EQ(second->run.result.exitCode, 0) << second->run.result.err;
    EXPECT_EQ(platform::readRegistryValue(path, registryKey, "Score0"), "0");
    EXPECT_EQ(platform::readRegistryValue(path, registryKey, "Score1"), "updated");
    // The program source is UTF-8, but the value reads back as the Shift-JIS bytes of the same two
    // characters.
    EXPECT_EQ(platform::readRegistryValue(path, registryKey, "Name"), "\x83\x7B\x83\x75");
}

TEST(SystemPrograms, ConcurrentRegistryWritersKeepEveryValue)
{
    TempDir config;
    std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.path().string()}};
    constexpr int count = 150;
    std::unique_ptr<ProgramRun> a, b;
    // The second run gets its own thread so that both programs write to one file at the same time.
    // Each thread sets only its own pointer, and b may be read only after the join.
    std::thread other([&] { b = runSource(registryWriter("b", count), env); });
    a = runSource(registryWriter("a", count), env);
    other.join();
    ASSERT_EQ(a->run.result.exitCode, 0) << a->run.result.err;
    ASSERT_EQ(b->run.result.exitCode, 0) << b->run.result.err;
    std::string path = (config / "vindara" / "registry").string();
    int missing = 0;
    // The prefixes keep the names apart, so neither program can overwrite a value of the other. A
    // writer that saved a stale copy of the file would drop values the other had just added, and
    // these show up here as missing.
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < count; ++i)
            if (platform::readRegistryValue(path, registryKey, prefix + std::to_string(i)) != std::to_string(i))
                ++missing;
    EXPECT_EQ(missing, 0);
}

TEST(SystemPrograms, WindowStateFrameRateKeyAndPortOutput)
{
    // All window checks run before the first box is shown. The frame-rate answers are already
    // text, so slot 30 goes to S@MSG directly.
    auto p = runSource(R"(
.func main frame=60
.const 9 "fps"
.const 12 "FPS"
command S@WINCLOSE 0
command S@WINCLOSECHK 20
command S@WINACTCHK 21
command S@WINOPEN 0
command S@WINCLOSECHK 22
command S@WINACTCHK 23
command S@WINZOOMCHK 24
)" + showSlot(20) + showSlot(21) + showSlot(22) + showSlot(23) + showSlot(24) + R"(
command S@SYSPARM 30 9
command S@MSG 41 30 0 0 0 0
command S@SYSPARM 30 12
command S@MSG 41 30 0 0 0 0
command S@SYSPARM 30 12
command S@MSG 41 30 0 0 0 0
command S@OUTP 0 20 20
command S@OUTP 0 20 20
return
)");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // Minimised and so inactive, then restored; never maximised. "fps" is
    // not the key; without frames presented the rate is 0 twice over.
    EXPECT_EQ(boxTexts(p->run), (std::vector<std::string>{"1", "0", "0", "1", "0", "", "0", "0"}));
    size_t first = p->run.result.err.find("S@OUTP");
    ASSERT_NE(first, std::string::npos) << p->run.result.err;
    EXPECT_EQ(p->run.result.err.find("S@OUTP", first + 1), std::string::npos);  // said once
}
