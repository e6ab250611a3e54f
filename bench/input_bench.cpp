// Input latency: how many frames pass between a key event and the first
// I@KEYBTN that sees it. The event is injected through the input script,
// which hands events over exactly where the desktop's arrive (between turns),
// so the figure is the player's own: 0 means the turn right after the frame
// in which the key went down sees it.
#include <benchmark/benchmark.h>

#include <string>

#include "support/test_support.h"

namespace {


void BM_KeyLatencyFrames(benchmark::State& state)
{
    int frame = int(state.range(0));
    double worst = 0, total = 0;
    int runs = 0;
    for (auto _ : state) {
        auto run = testsupport::runSourceWithInput(testsupport::framesUntilSpaceProgram(), std::to_string(frame) + " key down Space\n",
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
