// Replays the stored corpus of the packet receive fuzzer through the same
// path, so every build checks the inputs it found.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/net_receive_fuzz_target.h"
#include "support/test_support.h"

TEST(NetReceiveFuzzCorpus, EveryStoredInputEndsCleanly)
{
    namespace fs = std::filesystem;
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VINDARA_SOURCE_DIR) / "fuzz" / "corpus" / "net_receive")) {
        std::string bytes = testsupport::readFile(entry.path());
        fuzzing::runNetReceive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GE(count, 8u);
}
