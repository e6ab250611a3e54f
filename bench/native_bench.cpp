// The native engines on the loops of the VM benchmark (an integer loop that
// stores to a frame slot every iteration, an x87 loop) against the same
// loops compiled here, and the cost of entering and leaving a trivial
// chunk. Each engine benchmark reports its time as a multiple of the
// compiled loop's ("vs_native"). The chunks lie in guest memory as an image
// does in the player; one case puts the frame in the page of the code.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu/native_engine.h"

namespace {

using platform::GuestAddr;
using platform::GuestMemory;
using platform::NativeEngine;

constexpr int loopIterations = 1000000;

// mov ecx, 1000000; xor eax, eax
// l: lea edx, [ecx+ecx*2]; xor edx, eax; add [ebx+40], edx; mov eax, [ebx+40]; dec ecx; jnz l
// mov dword ptr [ebx], 0; ret
const std::vector<uint8_t> integerLoop = {0xb9, 0x40, 0x42, 0x0f, 0x00, 0x31, 0xc0, 0x8d, 0x14, 0x49,
                                          0x31, 0xc2, 0x01, 0x53, 0x28, 0x8b, 0x43, 0x28, 0x49, 0x75,
                                          0xf2, 0xc7, 0x03, 0x00, 0x00, 0x00, 0x00, 0xc3};

// mov ecx, 1000000; fld1; fldz
// l: fadd st(0), st(1); fld st(0); fmul st(0), st(0); fstp dword ptr [ebx+44]; dec ecx; jnz l
// fstp st(0); fstp st(0); mov dword ptr [ebx], 0; ret
const std::vector<uint8_t> x87Loop = {0xb9, 0x40, 0x42, 0x0f, 0x00, 0xd9, 0xe8, 0xd9, 0xee, 0xd8, 0xc1,
                                      0xd9, 0xc0, 0xd8, 0xc8, 0xd9, 0x5b, 0x2c, 0x49, 0x75, 0xf4, 0xdd,
                                      0xd8, 0xdd, 0xd8, 0xc7, 0x03, 0x00, 0x00, 0x00, 0x00, 0xc3};

// mov dword ptr [ebx], 0; ret: what every chunk ends with
const std::vector<uint8_t> trivialChunk = {0xc7, 0x03, 0x00, 0x00, 0x00, 0x00, 0xc3};

// The loops as compiled C++ (the slot is a volatile memory location, as
// the frame slot is for the chunk).
double integerLoopNative()
{
    volatile int32_t slot = 0;
    int32_t eax = 0;
    for (int32_t ecx = loopIterations; ecx != 0; --ecx) {
        slot = slot + ((ecx * 3) ^ eax);
        eax = slot;
    }
    benchmark::DoNotOptimize(eax);
    return 0;
}

double x87LoopNative()
{
    volatile float slot = 0;
    double x = 0;
    for (int ecx = loopIterations; ecx != 0; --ecx) {
        x += 1.0;
        slot = float(x * x);
    }
    float last = slot;
    benchmark::DoNotOptimize(last);
    return 0;
}

#if defined(__x86_64__)
// The chunks' own instructions run natively (as x86-64 code, with the slot
// in host memory): what the hardware does with exactly this code, x87 included.
double integerLoopSameInstructions()
{
    static int32_t slot;
    asm volatile("mov $1000000, %%ecx\n xor %%eax, %%eax\n"
                 "1: lea (%%rcx,%%rcx,2), %%edx\n xor %%eax, %%edx\n add %%edx, %0\n mov %0, %%eax\n"
                 "dec %%ecx\n jnz 1b\n"
                 : "+m"(slot)::"eax", "ecx", "edx", "cc", "memory");
    return 0;
}

double x87LoopSameInstructions()
{
    static float slot;
    asm volatile("mov $1000000, %%ecx\n fld1\n fldz\n"
                 "1: fadd %%st(1), %%st(0)\n fld %%st(0)\n fmul %%st(0), %%st(0)\n fstps %0\n dec %%ecx\n jnz 1b\n"
                 "fstp %%st(0)\n fstp %%st(0)\n"
                 : "=m"(slot)::"ecx", "cc", "memory");
    return 0;
}
#endif

// Median seconds of a few runs of `f`.
template <class F>
double secondsOf(F f)
{
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Where the frame lies: elsewhere, as the player places frames and its
// image (which has pages of its own), or in the page of the code, which
// the engines must then watch at every store.
enum class Layout { AsThePlayer, FrameBesideCode };

// One engine with a chunk loaded into its own guest space.
class Machine {
public:
    Machine(bool translator, const std::vector<uint8_t>& code, Layout layout = Layout::AsThePlayer)
    {
        engine_ = translator ? platform::createTranslatorEngine(memory_) : platform::createUnicornEngine(memory_);
        code_ = layout == Layout::AsThePlayer ? memory_.allocatePages(uint32_t(code.size()))
                                              : memory_.allocateZeroed(uint32_t(code.size()));
        frame_ = memory_.allocateZeroed(256);
        if (engine_ == nullptr || code_ == 0 || frame_ == 0) {
            std::fprintf(stderr, "the native engine cannot start\n");
            std::abort();
        }
        std::memcpy(memory_.hostPointer(code_, uint32_t(code.size())), code.data(), code.size());
    }
    void run()
    {
        if (engine_->call(code_, frame_).fault != platform::NativeFault::None) {
            std::fprintf(stderr, "the benchmark chunk faulted\n");
            std::abort();
        }
    }

private:
    GuestMemory memory_;
    std::unique_ptr<NativeEngine> engine_;
    GuestAddr code_ = 0, frame_ = 0;
};

// "vs_native": against the loop compiled here (SSE for the float loop);
// "vs_same_code": against the chunk's own instructions run natively.
void runLoop(benchmark::State& state, bool translator, const std::vector<uint8_t>& code, double (*native)(),
             double (*sameCode)(), Layout layout = Layout::AsThePlayer)
{
    Machine machine(translator, code, layout);
    machine.run();  // translate before measuring
    for (auto _ : state)
        machine.run();
    double engineSeconds = secondsOf([&] { machine.run(); });
    state.counters["vs_native"] = engineSeconds / secondsOf(native);
    if (sameCode != nullptr)
        state.counters["vs_same_code"] = engineSeconds / secondsOf(sameCode);
    state.SetItemsProcessed(state.iterations() * loopIterations);
}

#if defined(__x86_64__)
constexpr double (*integerSameCode)() = integerLoopSameInstructions;
constexpr double (*x87SameCode)() = x87LoopSameInstructions;
#else
constexpr double (*integerSameCode)() = nullptr;
constexpr double (*x87SameCode)() = nullptr;
#endif

void BM_IntegerLoopTranslator(benchmark::State& state)
{
    runLoop(state, true, integerLoop, integerLoopNative, integerSameCode);
}
BENCHMARK(BM_IntegerLoopTranslator)->Unit(benchmark::kMillisecond);

// The integer loop's store lands in the page of its code: the page stops
// being watched and the blocks check their own bytes instead.
void BM_IntegerLoopTranslatorFrameBesideCode(benchmark::State& state)
{
    runLoop(state, true, integerLoop, integerLoopNative, integerSameCode, Layout::FrameBesideCode);
}
BENCHMARK(BM_IntegerLoopTranslatorFrameBesideCode)->Unit(benchmark::kMillisecond);

void BM_IntegerLoopUnicorn(benchmark::State& state)
{
    runLoop(state, false, integerLoop, integerLoopNative, integerSameCode);
}
BENCHMARK(BM_IntegerLoopUnicorn)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_X87LoopTranslator(benchmark::State& state) { runLoop(state, true, x87Loop, x87LoopNative, x87SameCode); }
BENCHMARK(BM_X87LoopTranslator)->Unit(benchmark::kMillisecond);

void BM_X87LoopUnicorn(benchmark::State& state) { runLoop(state, false, x87Loop, x87LoopNative, x87SameCode); }
BENCHMARK(BM_X87LoopUnicorn)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IntegerLoopCompiledHere(benchmark::State& state)
{
    for (auto _ : state)
        integerLoopNative();
    state.SetItemsProcessed(state.iterations() * loopIterations);
}
BENCHMARK(BM_IntegerLoopCompiledHere)->Unit(benchmark::kMillisecond);

void BM_X87LoopCompiledHere(benchmark::State& state)
{
    for (auto _ : state)
        x87LoopNative();
    state.SetItemsProcessed(state.iterations() * loopIterations);
}
BENCHMARK(BM_X87LoopCompiledHere)->Unit(benchmark::kMillisecond);

// One call of a chunk that stores the next VM offset and returns: the
// price of every NATIVE instruction of a program.
void runEntry(benchmark::State& state, bool translator)
{
    Machine machine(translator, trivialChunk);
    machine.run();
    for (auto _ : state)
        machine.run();
}

void BM_EntryTrivialChunkTranslator(benchmark::State& state) { runEntry(state, true); }
BENCHMARK(BM_EntryTrivialChunkTranslator)->Unit(benchmark::kNanosecond);

void BM_EntryTrivialChunkUnicorn(benchmark::State& state) { runEntry(state, false); }
BENCHMARK(BM_EntryTrivialChunkUnicorn)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
