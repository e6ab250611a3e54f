// Code that rewrites itself runs its new bytes on every engine, as on a
// processor: the next instruction after a store is the one the store left,
// in the block that made the store and in any other, whoever wrote it (the
// guest, or the player between calls). And rewriting code again and again
// does not make an engine grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "native_differential.h"

namespace {

using namespace nativetest;
using platform::GuestAddr;
using platform::GuestMemory;
using platform::NativeEngine;
using platform::NativeFault;

struct EngineKind {
    const char* name;
    std::function<std::unique_ptr<NativeEngine>(GuestMemory&)> create;
};
const EngineKind engineKinds[] = {
    {"emulator", platform::createUnicornEngine},
    {"translator", platform::createTranslatorEngine},
    {"compare", platform::createCheckingEngine},
};

// The chunk finds its own address with CALL/POP: EDI points at `patched`
// plus an offset, ECX counts 20,000 rounds, ESI sums what the patched
// instruction gives each round.
std::string selfPatching(int offset, const std::string& loop)
{
    return "call 0f\n 0: pop edi\n add edi, patched + " + std::to_string(offset) +
           " - 0b\n mov ecx, 20000\n xor eax, eax\n xor esi, esi\n xor edx, edx\n" + loop + "\n ret";
}

uint32_t sumBelow(uint32_t n) { return uint32_t(uint64_t(n) * (n - 1) / 2); }

TEST(NativeSelfModifyingCode, EachRoundRunsThePatchedInstructionOnEveryEngine)
{
    struct Case {
        const char* what;
        std::string source;
        uint32_t esi;
    };
    const Case cases[] = {
        {"a store to the next instruction of the same block",
         selfPatching(1, "1: mov [edi], eax\n patched: mov edx, 0\n add esi, edx\n inc eax\n dec ecx\n jnz 1b"),
         sumBelow(20000)},
        {"a store to a block after a jump",
         selfPatching(1, "1: mov [edi], eax\n jmp patched\n patched: mov edx, 0\n add esi, edx\n inc eax\n"
                         "dec ecx\n jnz 1b"),
         sumBelow(20000)},
        {"a store to a block that ran before it",
         selfPatching(1, "jmp 1f\n patched: mov edx, 0\n add esi, edx\n inc eax\n dec ecx\n jz 2f\n"
                         "1: mov [edi], eax\n jmp patched\n 2:"),
         sumBelow(20000)},
        {"an opcode turned from INC to DEC and back",
         selfPatching(0, "mov bl, 0x4E\n 1: mov [edi], bl\n patched: inc esi\n xor bl, 8\n dec ecx\n jnz 1b\n"
                         "add esi, 7"),
         7},
        {"the immediate counted up in place",
         selfPatching(1, "1: inc dword ptr [edi]\n patched: mov edx, 0\n add esi, edx\n dec ecx\n jnz 1b"),
         sumBelow(20001)},
        {"a string store (done outside the block's code)",
         selfPatching(1, "mov ebx, edi\n mov ebp, ecx\n 1: mov edi, ebx\n mov ecx, 1\n rep stosd\n"
                         "patched: mov edx, 0\n add esi, edx\n inc eax\n dec ebp\n jnz 1b"),
         sumBelow(20000)},
        {"a push onto the code",
         selfPatching(5, "mov ebp, esp\n 1: mov esp, edi\n push eax\n patched: mov edx, 0\n add esi, edx\n inc eax\n"
                         "dec ecx\n jnz 1b\n mov esp, ebp"),
         sumBelow(20000)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> code = assembleX86(c.source);
        for (const EngineKind& kind : engineKinds) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.what);
            GuestMemory memory;
            GuestAddr at = memory.allocatePages(4096);
            GuestAddr frame = memory.allocateZeroed(4096);
            std::unique_ptr<NativeEngine> engine = kind.create(memory);
            ASSERT_NE(engine, nullptr);
            std::memcpy(memory.hostPointer(at, uint32_t(code.size())), code.data(), code.size());
            platform::NativeOutcome out = engine->call(at, frame);
            EXPECT_EQ(out.fault, NativeFault::None) << platform::describeNativeFault(out.fault);
            EXPECT_EQ(engine->registers().esi, c.esi);
        }
    }
}

// The player writes guest code between calls (as a command could): the next
// call runs what it wrote, and so does a chunk that jumps there from code
// translated before.
TEST(NativeSelfModifyingCode, CodeThePlayerRewritesBetweenCallsRunsAnew)
{
    std::vector<uint8_t> code = assembleX86("jmp 1f\n nop\n 1: mov eax, 0\n add [ebx], eax\n ret");
    const uint32_t immediate = 4;  // jmp rel8, nop, then B8 imm32
    for (const EngineKind& kind : engineKinds) {
        SCOPED_TRACE(kind.name);
        GuestMemory memory;
        GuestAddr at = memory.allocatePages(4096);
        GuestAddr frame = memory.allocateZeroed(4096);
        std::unique_ptr<NativeEngine> engine = kind.create(memory);
        ASSERT_NE(engine, nullptr);
        std::memcpy(memory.hostPointer(at, uint32_t(code.size())), code.data(), code.size());
        for (uint32_t round = 1; round <= 50; ++round) {
            std::memcpy(memory.hostPointer(at + immediate, 4), &round, 4);
            ASSERT_EQ(engine->call(at, frame).fault, NativeFault::None);
        }
        uint32_t sum = 0;
        memory.read32(frame, sum);
        EXPECT_EQ(sum, sumBelow(51));
    }
}

long residentKilobytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// Every rewrite makes an engine translate the code again; what it keeps of
// the old translations is bounded. (The emulator once grew by some 550
// bytes a rewrite: 55 MB for the rounds measured here.)
TEST(NativeSelfModifyingCode, RewritingCodeAgainAndAgainHoldsMemory)
{
    std::vector<uint8_t> code = assembleX86(selfPatching(1, "1: mov [edi], ecx\n patched: mov edx, 0\n add esi, edx\n"
                                                            "dec ecx\n jnz 1b"));
    struct Rounds {
        const char* name;
        std::function<std::unique_ptr<NativeEngine>(GuestMemory&)> create;
        uint32_t warmUp, measured;  // the translator's cache fills after some 100,000 rewrites
    };
    const Rounds engines[] = {
        {"emulator", platform::createUnicornEngine, 20000, 100000},
        {"translator", platform::createTranslatorEngine, 400000, 400000},
    };
    for (const Rounds& e : engines) {
        SCOPED_TRACE(e.name);
        GuestMemory memory;
        GuestAddr at = memory.allocatePages(4096);
        GuestAddr frame = memory.allocateZeroed(4096);
        std::unique_ptr<NativeEngine> engine = e.create(memory);
        ASSERT_NE(engine, nullptr);
        std::memcpy(memory.hostPointer(at, uint32_t(code.size())), code.data(), code.size());
        // The chunk sets ECX itself: its MOV ECX, 20000 is patched.
        const uint8_t count[5] = {0xB9, 0x20, 0x4E, 0x00, 0x00};
        auto found = std::search(code.begin(), code.end(), count, count + 5);
        ASSERT_NE(found, code.end());
        const uint32_t countAt = uint32_t(found - code.begin()) + 1;
        auto rewrite = [&](uint32_t rounds) {
            std::memcpy(memory.hostPointer(at + countAt, 4), &rounds, 4);
            ASSERT_EQ(engine->call(at, frame).fault, NativeFault::None);
            EXPECT_EQ(engine->registers().esi, uint32_t(uint64_t(rounds) * (rounds + 1) / 2));
        };
        rewrite(e.warmUp);
        long before = residentKilobytes();
        rewrite(e.measured);
        EXPECT_LT(residentKilobytes() - before, 16 * 1024) << "kB grown over " << e.measured << " rewrites";
    }
}

}  // namespace
