// Replays the stored fuzzing corpus (and the inputs that once crashed) through
// the same path as the fuzzer, so every build checks them.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/image_fuzz_target.h"
#include "support/test_support.h"

TEST(FuzzCorpus, EveryStoredImageEndsWithoutCrashing)
{
    namespace fs = std::filesystem;
    fs::path corpus = fs::path(VINDARA_SOURCE_DIR) / "fuzz" / "corpus" / "image";
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string bytes = testsupport::readFile(entry.path());
        fuzzing::runImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 10u);
}
