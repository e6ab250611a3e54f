// Costs of the file commands: F@READ and F@READS through whole programs (VM
// dispatch included) and through the file layer alone, on a 10 MB file,
// against plain fgetc / fgets loops over the same file in the same run; and
// resolving a name whose case does not match in a folder of 10 000 entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "builtins/file_table.h"
#include "platform/os/program_paths.h"
#include "vm/program_loader.h"
#include "app/player.h"
#include "vm/vm_context.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

constexpr int64_t binaryBytes = 10'000'000;
constexpr int64_t textLines = 200'000;
constexpr int unrolled = 100;  // commands per loop turn, so the loop's own cost fades
constexpr int folderEntries = 10'000;

// The files every benchmark reads, made once: data.bin (10 000 000 bytes),
// lines.txt (200 000 CR LF lines of 0..96 bytes, about 10 MB) and big/ with
// 10 000 files.
struct BenchFiles {
    TempDir dir;
    int64_t textBytes = 0;
    BenchFiles()
    {
        std::string bytes(size_t(binaryBytes), '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        testsupport::writeFile(dir / "data.bin", bytes);
        std::string text;
        for (int64_t i = 0; i < textLines; ++i)
            text += std::string(size_t(i * 7 % 97), char('a' + i % 26)) + "\r\n";
        textBytes = int64_t(text.size());
        testsupport::writeFile(dir / "lines.txt", text);
        fs::create_directory(dir / "big");
        char name[32];
        for (int i = 0; i < folderEntries; ++i) {
            std::snprintf(name, sizeof name, "file%05d.dat", i);
            testsupport::writeFile(dir / "big" / name, "");
        }
        // A game's asset folders are old; a folder changed within the last
        // moments is listed again on every miss.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
};

BenchFiles& files()
{
    static BenchFiles f;
    return f;
}

// A program run in process with a file table rooted in the bench folder.
class Program {
public:
    explicit Program(const std::string& source)
    {
        auto game = dir_ / "bench.vxi";
        if (testsupport::assemble(source, game).exitCode != 0)
            std::abort();
        rt_.config.headless = true;
        rt_.boxes = std::make_unique<vm::MessageBoxes>(rt_.config, nullptr);
        rt_.memory = std::make_unique<platform::GuestMemory>();
        rt_.engine = platform::createUnicornEngine(*rt_.memory);
        vm::buildCommandRows(rt_.state.commandRows);
        if (vm::loadProgramFile(game.string(), *rt_.memory, rt_.state.programFile) != vm::LoadStatus::Loaded)
            std::abort();
        std::string root = files().dir.path().string();
        rt_.paths = std::make_unique<platform::ProgramPaths>(root, root);
        rt_.subsystems.add(std::make_unique<builtins::FileTable>(rt_.handles, *rt_.paths));
        rt_.makeVm();
    }

    // Runs the program to its end; a program that ends by an error (its own
    // check of the last result failed) stops the benchmark.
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

// Opens `name` (binary flag in slot 12), runs `command` `unrolled` times per
// turn for `turns` turns, then checks with `check` (native lines jumping to
// `ok`) that the file was used up.
std::string readingProgram(const std::string& name, bool binary, const std::string& command, int64_t turns,
                           const std::string& check)
{
    std::string body;
    for (int i = 0; i < unrolled; ++i)
        body += command + "\n";
    return ".func main frame=80\n.const 9 \"" + name + "\"\nnative\n mov dword ptr [ebx+48], " +
           (binary ? "1" : "0") + "\n mov dword ptr [ebx+240], " + std::to_string(turns) +
           "\n vmgoto open\nendnative\nopen:\ncommand F@OPEN 20 9 0 12\ntop:\n" + body +
           "native\n dec dword ptr [ebx+240]\n jz finished\n vmgoto top\nfinished:\n vmgoto last\nendnative\n"
           "last:\n" + command + "\nnative\n" + check + "\n ud2\nok:\n vmgoto done\nendnative\n"
           "done:\ncommand F@CLOSE 0 20\nreturn\n";
}

void BM_FReadCommand(benchmark::State& state)
{
    Program program(readingProgram("DATA.BIN", true, "command F@READ 21 20", binaryBytes / unrolled,
                                   " cmp dword ptr [ebx+84], -1\n je ok"));
    for (auto _ : state)
        program.run();
    state.SetBytesProcessed(state.iterations() * binaryBytes);
}
BENCHMARK(BM_FReadCommand)->Unit(benchmark::kMillisecond);

void BM_FReadFileLayer(benchmark::State& state)
{
    vm::HandleTable handles;
    std::string root = files().dir.path().string();
    platform::ProgramPaths paths(root, root);
    builtins::FileTable table(handles, paths);
    for (auto _ : state) {
        uint32_t handle = builtins::openFile(table, "DATA.BIN", 0, true);
        int64_t count = 0;
        while (builtins::findFile(table, handle)->stream.readByte() >= 0)
            ++count;
        builtins::closeFile(table, handle);
        if (count != binaryBytes)
            std::abort();
    }
    state.SetBytesProcessed(state.iterations() * binaryBytes);
}
BENCHMARK(BM_FReadFileLayer)->Unit(benchmark::kMillisecond);

void BM_FgetcLoop(benchmark::State& state)
{
    std::string path = (files().dir / "data.bin").string();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        int64_t count = 0;
        while (std::fgetc(f) != EOF)
            ++count;
        std::fclose(f);
        if (count != binaryBytes)
            std::abort();
    }
    state.SetBytesProcessed(state.iterations() * binaryBytes);
}
BENCHMARK(BM_FgetcLoop)->Unit(benchmark::kMillisecond);

void BM_FReadsCommand(benchmark::State& state)
{
    // After the last line F@READS gives "": slot 21 holds no record or an empty one.
    Program program(readingProgram("Lines.TXT", false, "command F@READS 21 20 0", textLines / unrolled,
                                   " mov eax, dword ptr [ebx+84]\n test eax, eax\n jz ok\n"
                                   " cmp byte ptr [eax+16], 0\n je ok"));
    for (auto _ : state)
        program.run();
    state.SetItemsProcessed(state.iterations() * textLines);
    state.SetBytesProcessed(state.iterations() * files().textBytes);
}
BENCHMARK(BM_FReadsCommand)->Unit(benchmark::kMillisecond);

void BM_FReadsFileLayer(benchmark::State& state)
{
    vm::HandleTable handles;
    std::string root = files().dir.path().string();
    platform::ProgramPaths paths(root, root);
    builtins::FileTable table(handles, paths);
    std::string line;
    for (auto _ : state) {
        uint32_t handle = builtins::openFile(table, "LINES.TXT", 0, false);
        int64_t count = 0;
        for (;;) {
            builtins::findFile(table, handle)->stream.readLine(65535, line);
            if (line.empty())
                break;
            ++count;
        }
        builtins::closeFile(table, handle);
        if (count != textLines)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * textLines);
    state.SetBytesProcessed(state.iterations() * files().textBytes);
}
BENCHMARK(BM_FReadsFileLayer)->Unit(benchmark::kMillisecond);

void BM_FgetsLoop(benchmark::State& state)
{
    std::string path = (files().dir / "lines.txt").string();
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        int64_t count = 0;
        while (std::fgets(buffer.data(), int(buffer.size()), f) != nullptr)
            ++count;
        std::fclose(f);
        if (count != textLines)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * textLines);
    state.SetBytesProcessed(state.iterations() * files().textBytes);
}
BENCHMARK(BM_FgetsLoop)->Unit(benchmark::kMillisecond);

// Resolving names in big/ (10 000 entries); the listing cache is warm unless
// the benchmark says otherwise.
void resolveLoop(benchmark::State& state, const char* name, bool exists, bool forgetEachTime)
{
    std::string root = files().dir.path().string();
    platform::ProgramPaths paths(root, root);
    for (auto _ : state) {
        if (forgetEachTime)
            paths.forgetFolder(root + "/big");
        auto found = paths.resolve(name, platform::NameUse::Existing);
        if (found.has_value() != exists)
            std::abort();
        benchmark::DoNotOptimize(found);
    }
}

void BM_ResolveExactName(benchmark::State& state) { resolveLoop(state, "big\\file05000.dat", true, false); }
BENCHMARK(BM_ResolveExactName);

void BM_ResolveCaseMismatch(benchmark::State& state) { resolveLoop(state, "BIG\\FILE05000.DAT", true, false); }
BENCHMARK(BM_ResolveCaseMismatch);

void BM_ResolveMissingName(benchmark::State& state) { resolveLoop(state, "BIG\\NOPE.DAT", false, false); }
BENCHMARK(BM_ResolveMissingName);

void BM_ResolveCaseMismatchUncached(benchmark::State& state)
{
    resolveLoop(state, "BIG\\FILE05000.DAT", true, true);
}
BENCHMARK(BM_ResolveCaseMismatchUncached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
