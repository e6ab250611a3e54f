// The two-function image whose layout is known offset for offset: assembled
// from its source, checked byte by byte, then listed by vxdump.
#include "image_file.h"

#include <gtest/gtest.h>

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using toolstest::assembleImage;

// Assembles a fixture source into a fresh temporary folder before each test, then checks the
// result from two sides: the raw bytes against fixed offsets, and the text vxdump prints for the
// same file. Both tests rest on the same layout, so a change to the fixture source has to be
// carried into the offsets of one and the listing lines of the other.
class WorkedImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = assembleImage(dir, readFile(std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/tools/worked_image.vxs"));
        // A fatal failure in SetUp makes googletest skip the test body, so no test reads offsets
        // from an image that failed to assemble.
        ASSERT_TRUE(image.ok()) << image.run.err;
    }

    // Has to live as long as the test, because the listing test runs vxdump on the image file
    // inside it.
    TempDir dir;
    toolstest::AssembledImage image;
};

TEST_F(WorkedImage, HasTheKnownLayout)
{
    EXPECT_EQ(image.file.substr(0, 22), "KVX 040105(C) KORIMETA");
    // Two table entries of 4 bytes put the main record at 8. Its six words end at 32, where the
    // main code starts.
    EXPECT_EQ(image.words(0, 2), (std::vector<uint32_t>{8, 0x64D}));
    // Main record: two unread words, N = 9, G = 1501, no parameter count, K = 0.
    EXPECT_EQ(image.words(8, 6), (std::vector<uint32_t>{0, 0, 9, 1501, 0, 0}));
    EXPECT_EQ(image.word(32), 2u) << "main code starts at 32 with its native chunk";
    // The chunk covers 32 to 49, so the next opcode is at 50, or 0x32. That is also the value the
    // listing shows the chunk storing through ebx.
    EXPECT_EQ(image.word(0x32), 0u) << "RETURN after the 18-byte chunk";
    // Everything between the main code and function 1 is zero padding.
    for (size_t at = 0x36; at < 0x64D; ++at)
        ASSERT_EQ(image.byte(at), 0) << "offset " << at;

    // Function 1: N = 53, G repeated, P = 0, two unread words, K = 2, pairs (9, 0) and (14, 30).
    EXPECT_EQ(image.words(0x64D, 10), (std::vector<uint32_t>{0, 0, 53, 1501, 0, 0, 0, 2, 9, 0}));
    EXPECT_EQ(image.words(0x64D + 40, 2), (std::vector<uint32_t>{14, 30}));
    // The record is eight words and two pairs, 32 + 16 = 48 bytes. Pair offsets count from here:
    // the first constant takes 16 + 14 = 30 bytes, which is the offset stored for slot 14.
    const uint32_t data = 0x64D + 48;
    EXPECT_EQ(image.words(data, 4), (std::vector<uint32_t>{14, 14, 0, 0}));
    EXPECT_EQ(image.file.substr(22 + data + 16, 14), std::string("etc\\score.dat\0", 14));
    EXPECT_EQ(image.words(data + 30, 4), (std::vector<uint32_t>{12, 12, 0, 0}));
    EXPECT_EQ(image.file.substr(22 + data + 46, 12), std::string("etc\\pls.dat\0", 12));
    EXPECT_EQ(data + 58, 0x6B7u);
    EXPECT_EQ(image.word(0x6B7), 4u) << "function 1's code (END_FUNCTION) starts at 0x6B7";
    EXPECT_EQ(image.imageSize(), 0x6B7u + 4);
}

TEST_F(WorkedImage, ListingShowsRecordsConstantsAndCode)
{
    testsupport::RunResult run = toolstest::dump(dir / "image.vxi");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const char* expected[] = {
        "instance mode: 0x20",
        "function table: 2 entries",
        "  function 0: record 0x8 main\n",
        "  function 1: record 0x64d user\n",
        "function 0 main: record 0x8 frame 9 globals 1501 constants 0 code 0x20\n",
        "00000020: native\n",
        "mov dword ptr [ebx], 0x32\n",
        "00000032: return\n",
        "padding, 1559 zero bytes up to 0x64d\n",
        "function 1 user: record 0x64d frame 53 params 0 constants 2 code 0x6b7\n",
        "  slot 9 offset 0: \"etc\\score.dat\" (length 14)\n",
        "  slot 14 offset 30: \"etc\\pls.dat\" (length 12)\n",
        "000006b7: end_function\n",
    };
    // Each line is searched for on its own, so the order of the listing is not checked.
    for (const char* line : expected)
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << run.out;
    EXPECT_EQ(run.out.find("error"), std::string::npos);
}

}  // namespace
