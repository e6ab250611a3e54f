// Replays the stored corpus of the file-name fuzzer through the same checks,
// so every build tries the names that once mattered.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/program_name_fuzz_target.h"
#include "support/test_support.h"

TEST(ProgramNameFuzzCorpus, EveryStoredNameComesBackAndStaysInside)
{
    namespace fs = std::filesystem;
    fs::path corpus = fs::path(VINDARA_SOURCE_DIR) / "fuzz" / "corpus" / "program_name";
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string bytes = testsupport::readFile(entry.path());
        EXPECT_EQ(fuzzing::checkProgramName(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path().filename();
        ++count;
    }
    EXPECT_GT(count, 10u);
}
