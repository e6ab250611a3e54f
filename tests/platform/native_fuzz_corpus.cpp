// Replays the stored corpus of the native engine fuzzer (and the inputs that
// once found a difference) through the same comparison, so every build checks them.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/native_engine_fuzz_target.h"
#include "support/test_support.h"

TEST(NativeFuzzCorpus, EveryStoredChunkEndsTheSameOnBothEngines)
{
    namespace fs = std::filesystem;
    fs::path corpus = fs::path(VINDARA_SOURCE_DIR) / "fuzz" / "corpus" / "native_engine";
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string bytes = testsupport::readFile(entry.path());
        std::string difference = fuzzing::runNativeInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(difference, "") << entry.path().filename();
        ++count;
    }
    EXPECT_GT(count, 10u);
}
