// What the translating engine does beyond matching the emulator: it keeps
// the guest state between calls, follows rewritten code, honours the
// instruction limit, and passes faults outside its code to the handlers
// that were there before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <csetjmp>
#include <cstring>

#include "native_differential.h"
#include "platform/cpu/x86_64/translator.h"

namespace {

using namespace nativetest;
using platform::GuestAddr;
using platform::GuestMemory;
using platform::NativeFault;
using platform::NativeOutcome;

// One engine on a guest space of its own, with code and a frame.
struct Machine {
    GuestMemory memory;
    std::unique_ptr<platform::NativeEngine> engine;
    GuestAddr code = 0, frame = 0;

    explicit Machine(bool translator)
    {
        code = memory.allocateZeroed(codeBytes);
        frame = memory.allocateZeroed(frameBytes);
        engine = translator ? platform::createTranslatorEngine(memory) : platform::createUnicornEngine(memory);
    }
    void load(const std::vector<uint8_t>& bytes, GuestAddr at = 0)
    {
        GuestAddr where = at != 0 ? at : code;
        std::memcpy(memory.hostPointer(where, uint32_t(bytes.size())), bytes.data(), bytes.size());
        engine->forgetCode(where, uint32_t(bytes.size()));
    }
    NativeOutcome run(GuestAddr at = 0) { return engine->call(at != 0 ? at : code, frame); }
};

// An x87 stack and flags left by one call are there for the next one, as on
// a processor; both engines agree on what the second call computes.
TEST(NativeTranslator, GuestStateCarriesOverBetweenCalls)
{
    std::vector<uint8_t> first = assembleX86("fld1\n fldpi\n mov eax, 7\n push 0x8D5\n popfd\n ret");
    std::vector<uint8_t> second = assembleX86("faddp st(1), st\n fstp dword ptr [ebx+8]\n setc cl\n adc eax, 1\n ret");
    Machine reference(false), translated(true);
    ASSERT_NE(translated.engine, nullptr);
    for (Machine* m : {&reference, &translated}) {
        m->load(first);
        ASSERT_EQ(m->run().fault, NativeFault::None);
        m->load(second);
        ASSERT_EQ(m->run().fault, NativeFault::None);
    }
    platform::NativeRegisters r = reference.engine->registers(), t = translated.engine->registers();
    EXPECT_EQ(r.eax, t.eax);
    EXPECT_EQ(r.ecx, t.ecx);
    EXPECT_EQ(r.eflags & 0xCD5, t.eflags & 0xCD5);
    EXPECT_EQ(std::memcmp(reference.memory.hostPointer(reference.frame, 16), translated.memory.hostPointer(translated.frame, 16), 16), 0);
    EXPECT_EQ(t.ecx & 0xFF, 1u);  // the carry set by the first call
    EXPECT_EQ(t.eax, 9u);
    EXPECT_EQ(translated.engine->fpuState().emptyMask, 0xFF);  // the second call emptied the stack
}

// The guest's x87 status word stays in the unit between calls; host code
// that changes it in between (clearing or raising exception flags) must not
// change what the guest reads next.
TEST(NativeTranslator, HostX87WorkBetweenCallsLeavesTheGuestStatusAlone)
{
    Machine m(true);
    ASSERT_NE(m.engine, nullptr);
    // 1/3 raises the precision flag; comparing it with 1 sets C0.
    m.load(assembleX86("fld1\n fld1\n fadd st, st(0)\n fadd st, st(1)\n fdivr st, st(1)\n fcom st(1)\n"
                       "fstp st(0)\n fstp st(0)\n ret"));
    ASSERT_EQ(m.run().fault, NativeFault::None);
    uint16_t left = m.engine->fpuState().status;
    ASSERT_EQ(left & 0x0120, 0x0120);
    std::vector<uint8_t> readStatus = assembleX86("fnstsw ax\n ret");
    struct HostWork {
        const char* what;
        void (*run)();
    };
    const HostWork work[] = {
        {"nothing", [] {}},
        {"exception flags cleared", [] { asm volatile("fnclex"); }},
        {"a division by zero in long double", [] {
             volatile long double one = 1, zero = 0;
             volatile long double quotient = one / zero;
             (void)quotient;
         }},
    };
    for (const HostWork& w : work) {
        SCOPED_TRACE(w.what);
        m.load(readStatus);
        w.run();
        ASSERT_EQ(m.run().fault, NativeFault::None);
        EXPECT_EQ(m.engine->registers().eax & 0xFFFF, left);
    }
}

// Guest and host each keep their own MXCSR control bits (rounding mode,
// masks) across calls, whichever of them changes them. The flags are left
// out: the engine's own C++ (translating a block) may raise the host's.
TEST(NativeTranslator, HostAndGuestKeepTheirOwnMxcsr)
{
    Machine m(true);
    ASSERT_NE(m.engine, nullptr);
    const uint32_t host = _mm_getcsr();
    m.load(assembleX86("push 0x3F80\n ldmxcsr [esp]\n pop eax\n ret"));  // round down
    ASSERT_EQ(m.run().fault, NativeFault::None);
    EXPECT_EQ(_mm_getcsr() & 0xFFC0, host & 0xFFC0);
    const uint32_t roundUp = (host & ~0x6000u) | 0x4000u;
    _mm_setcsr(roundUp);
    m.load(assembleX86("stmxcsr [ebx+16]\n ret"));
    NativeOutcome out = m.run();
    uint32_t afterward = _mm_getcsr();
    _mm_setcsr(host);
    ASSERT_EQ(out.fault, NativeFault::None);
    uint32_t guest = 0;
    std::memcpy(&guest, m.memory.hostPointer(m.frame + 16, 4), 4);
    EXPECT_EQ(guest & 0xFFC0, 0x3F80u);
    EXPECT_EQ(afterward & 0xFFC0, roundUp & 0xFFC0);
}

TEST(NativeTranslator, RewrittenCodeIsTranslatedAgainAfterForgetCode)
{
    Machine m(true);
    ASSERT_NE(m.engine, nullptr);
    m.load(assembleX86("mov eax, 1\n ret"));
    ASSERT_EQ(m.run().fault, NativeFault::None);
    EXPECT_EQ(m.engine->registers().eax, 1u);
    m.load(assembleX86("mov eax, 2\n ret"));
    ASSERT_EQ(m.run().fault, NativeFault::None);
    EXPECT_EQ(m.engine->registers().eax, 2u);
}

TEST(NativeTranslator, TheInstructionLimitStopsEndlessLoops)
{
    Machine m(true);
    ASSERT_NE(m.engine, nullptr);
    m.load(assembleX86("1:\n inc eax\n jmp 1b"));
    m.engine->setInstructionLimit(10000);
    NativeOutcome out = m.run();
    EXPECT_EQ(out.fault, NativeFault::InstructionLimit);
    EXPECT_GE(out.eip, m.code);
    EXPECT_LE(out.eip, m.code + 3);
    m.engine->setInstructionLimit(0);
    m.load(assembleX86("mov ecx, 50000\n 1:\n loop 1b\n ret"));
    EXPECT_EQ(m.run().fault, NativeFault::None);
}

// Code that runs to the end of committed memory: the instructions before
// the one cut off run, and the cut one is a fetch fault at its own address
// (the emulator reports the start of its block instead, before running it).
TEST(NativeTranslator, AnInstructionCutByTheEndOfMemoryIsAFetchFault)
{
    Machine m(true);
    ASSERT_NE(m.engine, nullptr);
    std::vector<uint8_t> code = assembleX86("inc eax\n mov eax, 0x12345678");
    GuestAddr at = m.memory.heapEnd() - 3;
    m.load(std::vector<uint8_t>(code.begin(), code.begin() + 3), at);  // inc eax, and 2 bytes of the mov
    platform::NativeRegisters before = m.engine->registers();
    NativeOutcome out = m.run(at);
    EXPECT_EQ(out.fault, NativeFault::FetchUnmapped);
    EXPECT_EQ(out.eip, at + 1);
    EXPECT_EQ(out.accessAddress, m.memory.heapEnd());
    EXPECT_EQ(m.engine->registers().eax, before.eax + 1);
}

// Indirect branches to targets whose low 16 bits collide share one slot of
// the lookup table; they still reach their own code, including code at the
// sentinel's slot.
TEST(NativeTranslator, IndirectBranchesToCollidingTargetsReachTheirOwnCode)
{
    GuestMemory memory;
    auto engine = platform::createTranslatorEngine(memory);
    ASSERT_NE(engine, nullptr);
    GuestAddr frame = memory.allocateZeroed(frameBytes);
    GuestAddr area = memory.allocateZeroed(0x30000);
    GuestAddr a = (area + 0xFFFF) & ~0xFFFFu;  // low bits 0x0000
    GuestAddr b = a + 0x10000;                 // the same low bits
    GuestAddr c = a + 0xF000;                  // the sentinel's slot
    auto put = [&](GuestAddr at, const std::string& source) {
        std::vector<uint8_t> bytes = assembleX86(source);
        std::memcpy(memory.hostPointer(at, uint32_t(bytes.size())), bytes.data(), bytes.size());
    };
    put(a, "add eax, 1\n ret");
    put(b, "add eax, 1000\n ret");
    put(c, "add eax, 1000000\n ret");
    GuestAddr main = area + 0x100;
    put(main, "xor eax, eax\n mov ecx, 100\n 1:\n mov edx, " + std::to_string(a) + "\n call edx\n mov edx, " +
                  std::to_string(b) + "\n call edx\n mov edx, " + std::to_string(c) + "\n call edx\n loop 1b\n ret");
    ASSERT_EQ(engine->call(main, frame).fault, NativeFault::None);
    EXPECT_EQ(engine->registers().eax, 100u * 1001001u);
}

// In a child process: a handler installed before the engine still gets the
// faults of the process's own code, and never those of guest code.
TEST(NativeTranslator, FaultsOutsideGuestCodeReachTheEarlierHandler)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static sigjmp_buf escape;
        static volatile sig_atomic_t seen = 0;
        struct sigaction earlier = {};
        earlier.sa_handler = [](int) {
            seen = seen + 1;
            siglongjmp(escape, 1);
        };
        sigemptyset(&earlier.sa_mask);
        sigaction(SIGSEGV, &earlier, nullptr);
        Machine m(true);
        if (m.engine == nullptr)
            _exit(10);
        m.load(assembleX86("mov eax, [0x100]\n ret"));
        if (m.run().fault != NativeFault::ReadUnmapped || seen != 0)
            _exit(11);
        if (sigsetjmp(escape, 1) == 0) {
            volatile uint8_t* unmapped = m.memory.base() + 0x100;
            (void)*unmapped;
            _exit(12);
        }
        _exit(seen == 1 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The notes the differential checks use to tell the emulator's limits from
// real differences.
TEST(NativeTranslator, TranslationsNoteWhatTheEmulatorCannotMatch)
{
    Machine m(true);
    ASSERT_NE(m.engine, nullptr);
    struct Case {
        const char* source;
        uint32_t note;
    };
    const Case cases[] = {
        {"cpuid\n ret", platform::translator::NoteHostDependent},
        {"fld1\n fsin\n fstp st(0)\n ret", platform::translator::NoteApproximate},
        {"movaps xmm0, [ebx]\n ret", platform::translator::NoteAlignment},
        {"mul ecx\n ret", platform::translator::NoteUndefinedFlags},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        platform::translator::clearTranslationNotes(*m.engine);
        m.load(assembleX86(c.source));
        m.run();
        EXPECT_NE(platform::translator::translationNotes(*m.engine) & c.note, 0u);
    }
}

}  // namespace
