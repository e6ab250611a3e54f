// Replays the stored corpus of the model file fuzzer through the same
// checks, so every build checks the inputs it found.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/x_file_fuzz_target.h"
#include "support/test_support.h"

TEST(XFileFuzzCorpus, EveryStoredInputEndsCleanly)
{
    namespace fs = std::filesystem;
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VINDARA_SOURCE_DIR) / "fuzz" / "corpus" / "x_file")) {
        std::string bytes = testsupport::readFile(entry.path());
        fuzzing::runXFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GE(count, 8u);
}
