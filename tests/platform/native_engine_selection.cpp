// Which native engine a player uses, and that programs behave the same on
// both: the same results in their message boxes, the same fault reports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/cpu/native_engine.h"
#include "support/test_support.h"

namespace {

using testsupport::boxField;
using testsupport::runSource;

class EngineChoice {
public:
    explicit EngineChoice(const char* value)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EngineChoice()
    {
        if (had_)
            setenv(name, old_.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    static constexpr const char* name = "VINDARA_NATIVE_ENGINE";
    bool had_ = false;
    std::string old_;
};

TEST(NativeEngineSelection, TheEnvironmentPicksTheEngine)
{
    struct Case {
        const char* value;
        const char* engine;
    };
#if defined(__x86_64__)
    const char *host = "translator", *checking = "compare";
#else
    const char *host = "unicorn", *checking = "unicorn";  // the emulator stands in for the others
#endif
    const Case cases[] = {
        {"unicorn", "unicorn"},
        {"translator", host},
        {"compare", checking},
        {nullptr, host},
        {"something", host},  // an unknown name means the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        EngineChoice choice(c.value);
        platform::GuestMemory memory;
        auto engine = platform::createNativeEngine(memory);
        ASSERT_NE(engine, nullptr);
        EXPECT_STREQ(engine->name(), c.engine);
    }
}

// A program whose native code loops, calls, uses the x87 unit and strings:
// both engines show the same results.
TEST(NativeEngineSelection, ProgramsShowTheSameOnBothEngines)
{
    const std::string source = ".func main frame=50\n"
                               "native\n"
                               " mov ecx, 1000\n xor eax, eax\n"
                               "1:\n call 2f\n loop 1b\n"
                               " mov [ebx+80], eax\n"
                               " fild dword ptr [ebx+80]\n fsqrt\n fistp dword ptr [ebx+84]\n"
                               " lea esi, [ebx+80]\n lea edi, [ebx+88]\n mov ecx, 2\n rep movsd\n"
                               " vmgoto done\n"
                               "2:\n lea eax, [eax+ecx*2+1]\n ret\n"
                               "endnative\n"
                               "done:\n" +
                               testsupport::showSlot(22) + testsupport::showSlot(23) + "return\n";
    auto reference = runSource(source, {{"VINDARA_NATIVE_ENGINE", "unicorn"}});
    auto translated = runSource(source, {{"VINDARA_NATIVE_ENGINE", "translator"}});
    EXPECT_EQ(translated->run.result.exitCode, 0) << translated->run.result.err;
    ASSERT_EQ(reference->run.boxes.size(), 2u);
    ASSERT_EQ(translated->run.boxes.size(), 2u);
    EXPECT_EQ(boxField(translated->run.boxes[0], "text"), "1002000");
    EXPECT_EQ(boxField(translated->run.boxes[1], "text"), "1001");
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(boxField(reference->run.boxes[i], "text"), boxField(translated->run.boxes[i], "text"));
}

// VINDARA_NATIVE_ENGINE=compare checks every call of a chunk against the
// emulator, and passes over what the emulator is known to do otherwise
// (here the flags FCOMI leaves), on the first call and on later ones alike.
TEST(NativeEngineSelection, CheckedRunsPassOverWhatTheEmulatorCannotMatch)
{
    const std::string source = ".func main frame=50\n"
                               "again:\n"
                               "native\n"
                               " inc dword ptr [ebx+88]\n cmp dword ptr [ebx+88], 3\n setl cl\n movzx ecx, cl\n"
                               " mov eax, 0x7FFFFFFF\n add eax, 1\n"  // OF, SF and AF set
                               " fld1\n fldz\n fcomi st, st(1)\n fstp st(0)\n fstp st(0)\n"
                               " jecxz 1f\n vmgoto again\n"  // the chunk returns with FCOMI's flags
                               "1:\n vmgoto done\n"
                               "endnative\n"
                               "done:\n" +
                               testsupport::showSlot(22) + "return\n";
    auto checked = runSource(source, {{"VINDARA_NATIVE_ENGINE", "compare"}});
    EXPECT_EQ(checked->run.result.exitCode, 0);
    EXPECT_EQ(checked->run.result.err.find("native engines differ"), std::string::npos) << checked->run.result.err;
    ASSERT_EQ(checked->run.boxes.size(), 1u);
    EXPECT_EQ(boxField(checked->run.boxes[0], "text"), "3");
}

// A fault in translated code ends the program with the runtime's report,
// naming the fault and the offset of the very instruction (the emulator
// names the start of the block that holds it).
TEST(NativeEngineSelection, TranslatedFaultsEndTheProgramWithTheirOffset)
{
    const std::string source = ".func main frame=9\nnative\n mov eax, 3\n add eax, [eax]\n ret\nendnative\nreturn\n";
    auto translated = runSource(source, {{"VINDARA_NATIVE_ENGINE", "translator"}});
    EXPECT_EQ(translated->run.result.exitCode, 2) << translated->run.result.err;
    ASSERT_EQ(translated->run.boxes.size(), 1u);
    EXPECT_EQ(boxField(translated->run.boxes[0], "text"),
              "The program stopped: read from unmapped memory in native code at image offset 0x25 (address 0x00000003).");
    auto reference = runSource(source, {{"VINDARA_NATIVE_ENGINE", "unicorn"}});
    ASSERT_EQ(reference->run.boxes.size(), 1u);
    EXPECT_NE(boxField(reference->run.boxes[0], "text").find("read from unmapped memory in native code at image offset 0x2"),
              std::string::npos);
}

// A program whose chunk patches the immediate of its next instruction in
// each of 20,000 rounds sees every new value on every engine (the
// translator once ran the first one 20,000 times).
TEST(NativeEngineSelection, ASelfPatchingProgramShowsTheSameSumOnEveryEngine)
{
    const std::string source = ".func main frame=50\n"
                               "native\n"
                               " call 1f\n"
                               "1:\n pop edi\n add edi, 3f + 1 - 1b\n"
                               " mov ecx, 20000\n mov eax, 0\n mov esi, 0\n"
                               "2:\n mov [edi], eax\n"
                               "3:\n mov edx, 0\n lea esi, [esi+edx]\n lea eax, [eax+1]\n loop 2b\n"
                               " mov [ebx+80], esi\n"
                               " vmgoto done\n"
                               "endnative\n"
                               "done:\n" +
                               testsupport::showSlot(20) + "return\n";
    for (const char* engine : {"unicorn", "translator", "compare"}) {
        SCOPED_TRACE(engine);
        auto run = runSource(source, {{"VINDARA_NATIVE_ENGINE", engine}});
        EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
        ASSERT_EQ(run->run.boxes.size(), 1u) << run->run.result.err;
        EXPECT_EQ(boxField(run->run.boxes[0], "text"), "199990000");
    }
}

// A chunk that arms a hardware breakpoint once crashed the player on the
// emulator; every engine now ends the program with the same report.
TEST(NativeEngineSelection, ADebugRegisterEndsTheProgramAlikeOnEveryEngine)
{
    const std::string source = ".func main frame=9\nnative\n mov eax, 0x401\n mov dr7, eax\n ret\nendnative\nreturn\n";
    for (const char* engine : {"unicorn", "translator", "compare"}) {
        SCOPED_TRACE(engine);
        auto run = runSource(source, {{"VINDARA_NATIVE_ENGINE", engine}});
        EXPECT_EQ(run->run.result.exitCode, 2) << run->run.result.err;
        ASSERT_EQ(run->run.boxes.size(), 1u) << run->run.result.err;
        EXPECT_EQ(boxField(run->run.boxes[0], "text"),
                  "The program stopped: privileged instruction in native code at image offset 0x25.");
        EXPECT_EQ(run->run.result.err.find("native engines differ"), std::string::npos) << run->run.result.err;
    }
}

}  // namespace
