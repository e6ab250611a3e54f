// Reading model files: our reader against a general importer reading the
// same bytes from memory in the same run (when it is installed), for text,
// binary and compressed files of a few sizes. Both work from bytes already
// in memory, so only the parsing and the building of the result count.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "formats/x_file.h"
#include "support/test_support.h"

#ifdef VINDARA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

const std::string& fixtureBytes(const std::string& name)
{
    static std::map<std::string, std::string> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.emplace(name, testsupport::readFile(std::filesystem::path(VINDARA_SOURCE_DIR) / "tests" /
                                                       "fixtures" / "x" / name)).first;
    return it->second;
}

void BM_XReader(benchmark::State& state, const std::string& name)
{
    const std::string& bytes = fixtureBytes(name);
    std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (auto _ : state) {
        formats::XReadResult result = formats::readXFile(span);
        if (!result.ok()) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.file.meshes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

#ifdef VINDARA_HAVE_ASSIMP
// The importer with no post-processing steps: the least work it does for a file.
void BM_GeneralImporter(benchmark::State& state, const std::string& name)
{
    const std::string& bytes = fixtureBytes(name);
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "x");
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            break;
        }
        benchmark::DoNotOptimize(scene->mNumMeshes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
#endif

// Text of three sizes, binary of two, compressed text and binary.
const char* const files[] = {"cube_text.x", "cool_guy.x", "lava_flan.x", "maya_skin_anim.x", "kwx_3animsets.x",
                             "cube_bin.x", "truespace_bin.x", "cube_bzip.x", "cool_guy_tzip.x"};

int registerAll()
{
    for (const char* file : files) {
        benchmark::RegisterBenchmark(("BM_XReader/" + std::string(file)).c_str(), BM_XReader, std::string(file))
            ->Unit(benchmark::kMicrosecond);
#ifdef VINDARA_HAVE_ASSIMP
        benchmark::RegisterBenchmark(("BM_GeneralImporter/" + std::string(file)).c_str(), BM_GeneralImporter,
                                     std::string(file))
            ->Unit(benchmark::kMicrosecond);
#endif
    }
    return 0;
}
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
