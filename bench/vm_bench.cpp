// Costs of the virtual machine's instructions, measured in process on images
// assembled by vxasm: entering a native chunk, compute-heavy chunks against
// the same loops compiled here, calls and returns, string stores and
// concatenation, and command dispatch.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "vm/program_loader.h"
#include "app/player.h"
#include "vm/vm_context.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// One program loaded into a fresh runtime, ready to run from the start.
class Program {
public:
    explicit Program(const std::string& source)
    {
        auto game = dir_ / "bench.vxi";
        testsupport::RunResult built = testsupport::assemble(source, game);
        if (built.exitCode != 0) {
            std::fprintf(stderr, "vxasm failed:\n%s\n", built.err.c_str());
            std::abort();
        }
        rt_.config.headless = true;
        rt_.boxes = std::make_unique<vm::MessageBoxes>(rt_.config, nullptr);
        rt_.memory = std::make_unique<platform::GuestMemory>();
        rt_.engine = platform::createUnicornEngine(*rt_.memory);
        vm::buildCommandRows(rt_.state.commandRows);
        if (vm::loadProgramFile(game.string(), *rt_.memory, rt_.state.programFile) != vm::LoadStatus::Loaded)
            std::abort();
        rt_.makeVm();
    }

    // Runs the program to its end; aborts if it ended by an error.
    void run()
    {
        const vm::ProgramFile& f = rt_.state.programFile;
        rt_.vm->install(f.buffer + f.imageOffset, f.size - f.imageOffset);
        while (rt_.vm->runTurn()) {
        }
        if (rt_.vm->endReason() != vm::EndReason::Finished) {
            std::fprintf(stderr, "benchmark program failed\n");
            std::abort();
        }
    }

private:
    TempDir dir_;
    app::Player rt_;
};

// A main program that repeats `body` (VM instructions) `iterations` times,
// counting down slot 60 in a native chunk.
std::string looped(const std::string& body, int iterations, const std::string& constants = "",
                   const std::string& functions = "")
{
    return ".func main frame=80\n" + constants + "native\n mov dword ptr [ebx+240], " + std::to_string(iterations) +
           "\n vmgoto top\nendnative\ntop:\n" + body +
           "native\n dec dword ptr [ebx+240]\n jz finished\n vmgoto top\nfinished:\n vmgoto done\nendnative\n"
           "done:\nreturn\n" + functions;
}

std::string repeat(const std::string& line, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += line;
    return out;
}

constexpr int loopCount = 2000;
constexpr int unrolled = 100;

void runProgram(benchmark::State& state, Program& program, int64_t itemsPerRun)
{
    for (auto _ : state)
        program.run();
    state.SetItemsProcessed(state.iterations() * itemsPerRun);
}

void BM_NativeEntryTrivialChunk(benchmark::State& state)
{
    // Each loop iteration is exactly one NATIVE instruction (the counting chunk).
    Program program(looped("", 20000));
    runProgram(state, program, 20000);
}
BENCHMARK(BM_NativeEntryTrivialChunk)->Unit(benchmark::kMillisecond);

// Integer loop with a store to a frame slot every iteration.
const char* integerLoop = R"(
native
  mov ecx, 1000000
  xor eax, eax
iloop:
  lea edx, [ecx+ecx*2]
  xor edx, eax
  add [ebx+40], edx
  mov eax, [ebx+40]
  dec ecx
  jnz iloop
  vmgoto idone
endnative
idone:
return
)";

// x87 loop: a running sum of products stored to a frame slot every iteration.
const char* x87Loop = R"(
native
  mov ecx, 1000000
  fld1
  fldz
floop:
  fadd st(0), st(1)
  fld st(0)
  fmul st(0), st(0)
  fstp dword ptr [ebx+44]
  dec ecx
  jnz floop
  fstp st(0)
  fstp st(0)
  vmgoto fdone
endnative
fdone:
return
)";

void BM_NativeIntegerLoopChunk(benchmark::State& state)
{
    Program program(std::string(".func main frame=20\n") + integerLoop);
    runProgram(state, program, 1000000);
}
BENCHMARK(BM_NativeIntegerLoopChunk)->Unit(benchmark::kMillisecond);

void BM_NativeIntegerLoopCompiledHere(benchmark::State& state)
{
    for (auto _ : state) {
        volatile int32_t slot = 0;
        int32_t eax = 0;
        for (int32_t ecx = 1000000; ecx != 0; --ecx) {
            slot = slot + ((ecx * 3) ^ eax);
            eax = slot;
        }
        benchmark::DoNotOptimize(eax);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_NativeIntegerLoopCompiledHere)->Unit(benchmark::kMillisecond);

void BM_NativeX87LoopChunk(benchmark::State& state)
{
    Program program(std::string(".func main frame=20\n") + x87Loop);
    runProgram(state, program, 1000000);
}
BENCHMARK(BM_NativeX87LoopChunk)->Unit(benchmark::kMillisecond);

void BM_NativeX87LoopCompiledHere(benchmark::State& state)
{
    for (auto _ : state) {
        volatile float slot = 0;
        double x = 0;
        for (int ecx = 1000000; ecx != 0; --ecx) {
            x += 1.0;
            slot = float(x * x);
        }
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(slot);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_NativeX87LoopCompiledHere)->Unit(benchmark::kMillisecond);

void BM_CallReturnPairs(benchmark::State& state)
{
    Program program(looped(repeat("call f 0\n", unrolled), loopCount, "", ".func f frame=12\nreturn\n"));
    runProgram(state, program, int64_t(loopCount) * unrolled);
}
BENCHMARK(BM_CallReturnPairs)->Unit(benchmark::kMillisecond);

void BM_StrAssign(benchmark::State& state)
{
    Program program(looped(repeat("str_assign 20 9\nstr_assign 21 10\n", unrolled / 2), loopCount,
                           ".const 9 \"a short text\"\n.const 10 \"a somewhat longer text for the other variable\"\n"));
    runProgram(state, program, int64_t(loopCount) * unrolled);
}
BENCHMARK(BM_StrAssign)->Unit(benchmark::kMillisecond);

void BM_StrConcat(benchmark::State& state)
{
    Program program(looped(repeat("str_concat 9 10 20\n", unrolled), loopCount,
                           ".const 9 \"score: \"\n.const 10 \"12345\"\n"));
    runProgram(state, program, int64_t(loopCount) * unrolled);
}
BENCHMARK(BM_StrConcat)->Unit(benchmark::kMillisecond);

void BM_CommandDispatchTrivial(benchmark::State& state)
{
    Program program(looped(repeat("command ABS 20 21\n", unrolled), loopCount));
    runProgram(state, program, int64_t(loopCount) * unrolled);
}
BENCHMARK(BM_CommandDispatchTrivial)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
