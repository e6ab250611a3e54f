// Replays the stored corpus of the skinning fuzzer (with the inputs that
// once failed) through the same path, so every build checks them.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/model_fuzz_target.h"
#include "../fuzz/skin_fuzz_target.h"
#include "support/test_support.h"

TEST(SkinFuzzCorpus, EveryStoredInputEndsCleanly)
{
    namespace fs = std::filesystem;
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VINDARA_SOURCE_DIR) / "fuzz" / "corpus" / "skin")) {
        std::string bytes = testsupport::readFile(entry.path());
        fuzzing::runSkin(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 10u);
}

// The model loader's fuzzer replays its own corpus and the reader's seeds
// (real model files) through the hierarchy building in both modes.
TEST(ModelFuzzCorpus, EveryStoredInputEndsCleanly)
{
    namespace fs = std::filesystem;
    size_t count = 0;
    for (const char* corpus : {"model", "x_file"})
        for (const auto& entry : fs::directory_iterator(fs::path(VINDARA_SOURCE_DIR) / "fuzz" / "corpus" / corpus)) {
            std::string bytes = testsupport::readFile(entry.path());
            fuzzing::runModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    EXPECT_GT(count, 10u);
}
