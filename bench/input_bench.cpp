// Input latency: how many frames pass between a key event and the first
// I@KEYBTN that sees it. The event is injected through the input script,
// which hands events over exactly where the desktop's arrive (between turns),
// so the figure is the player's own: 0 means the turn right after the frame
// in which the key went down sees it.
#include <benchmark/benchmark.h>

#include <string>

#include "support/test_support.h"

namespace {

// Counts presented frames in slot 30 and shows the count when Space is seen.
const char* const waitingForSpace = R"(.func main frame=60
native
  mov dword ptr [ebx+40], 320
  mov dword ptr [ebx+44], 240
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], 1
  mov dword ptr [ebx+120], 0
  mov dword ptr [ebx+128], 0x39
  vmgoto go
endnative
go:
command G@SETUP 22 10 11 12 13 14
loop:
command I@KEYGET 0
command I@KEYBTN 31 32
native
  cmp dword ptr [ebx+124], 0
  je not_yet
  vmgoto seen
not_yet:
  vmgoto next
endnative
next:
command G@FLIP 0
native
  inc dword ptr [ebx+120]
  vmgoto loop
endnative
seen:
command STR 40 30 0
command S@MSG 41 40 0 0 0 0
return
)";

void BM_KeyLatencyFrames(benchmark::State& state)
{
    int frame = int(state.range(0));
    double worst = 0, total = 0;
    int runs = 0;
    for (auto _ : state) {
        auto run = testsupport::runSourceWithInput(waitingForSpace, std::to_string(frame) + " key down Space\n",
                                                   {{"VINDARA_MAX_FRAMES", std::to_string(frame + 100)}});
        std::vector<std::string> texts = testsupport::boxTexts(run->run);
        if (run->run.result.exitCode != 0 || texts.size() != 1) {
            state.SkipWithError("the program did not see the key");
            return;
        }
        double latency = std::stod(texts[0]) - frame;
        worst = std::max(worst, latency);
        total += latency;
        ++runs;
    }
    state.counters["latency_frames"] = runs ? total / runs : -1;
    state.counters["worst_frames"] = worst;
}

}  // namespace

BENCHMARK(BM_KeyLatencyFrames)->ArgName("keyAtFrame")->Arg(0)->Arg(10)->Arg(60)->Iterations(3)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
