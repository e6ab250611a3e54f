// Replays the stored corpus of the skinning fuzzer (with the inputs that
// once failed) through the same path, so every build checks them.
#include <gtest/gtest.h>

#include <filesystem>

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
