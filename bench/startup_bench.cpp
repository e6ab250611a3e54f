// Time from start to the first presented frame, and peak memory: the player
// running the bundled demo until it has presented one frame, against a bare
// SDL program that opens a window and presents one frame, in the same run.
// Each case is a whole process, timed from fork to exit (the player ends
// right after its first frame); peak RSS is the child's own high-water mark.
// The window cases need a display (run under xvfb-run when there is none).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Exit {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs argv with `headless` choosing SDL's offscreen driver for the bare
// program and VINDARA_HEADLESS for the player.
Exit runOnce(const std::vector<std::string>& argv, bool headless)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("VINDARA_MAX_FRAMES", "1", 1);
        if (headless) {
            setenv("VINDARA_HEADLESS", "1", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        } else {
            unsetenv("VINDARA_HEADLESS");
            unsetenv("SDL_VIDEODRIVER");
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Exit e;
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    e.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    e.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return e;
}

void runCase(benchmark::State& state, const std::vector<std::string>& argv, bool headless)
{
    if (!headless && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run for the window cases");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        Exit e = runOnce(argv, headless);
        if (!e.ok) {
            state.SkipWithError("the process failed");
            return;
        }
        state.SetIterationTime(e.seconds);
        peak = std::max(peak, e.peakMiB);
    }
    state.counters["peak_rss_MiB"] = peak;
}

// VINDARA_BENCH_PLAYER names another build of the player to compare with.
std::vector<std::string> playerDemo()
{
    const char* other = std::getenv("VINDARA_BENCH_PLAYER");
    return {other != nullptr ? other : VINDARA_PLAYER, VINDARA_BINARY_DIR "/examples/demo.vxi"};
}
std::vector<std::string> bareFrame() { return {VINDARA_BINARY_DIR "/bench/bare_sdl_frame"}; }

void BM_BareSdlFrameHeadless(benchmark::State& state) { runCase(state, bareFrame(), true); }
void BM_PlayerDemoFirstFrameHeadless(benchmark::State& state) { runCase(state, playerDemo(), true); }
void BM_BareSdlFrameWindow(benchmark::State& state) { runCase(state, bareFrame(), false); }
void BM_PlayerDemoFirstFrameWindow(benchmark::State& state) { runCase(state, playerDemo(), false); }

BENCHMARK(BM_BareSdlFrameHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PlayerDemoFirstFrameHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_BareSdlFrameWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PlayerDemoFirstFrameWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
