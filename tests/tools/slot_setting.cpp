// The .set directive: slots set to integers and floats by a native chunk that
// vxasm writes, one chunk per run of .set lines.
#include "image_file.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;
using toolstest::AssembledImage;
using toolstest::assembleImage;

TEST(SlotSetting, IntegersAndFloatsReachTheirSlots)
{
    struct SlotCase {
        const char* value;    // as written after .set
        const char* shownBy;  // STR shows the word as an integer, STRF as a float
        const char* shown;
    };
    const SlotCase cases[] = {
        {"160", "STR", "160"},
        {"-1", "STR", "-1"},
        {"0x7FFFFFFF", "STR", "2147483647"},
        {"4294967295", "STR", "-1"},
        {"1.5", "STRF", "1.500000"},
        {"-0.25", "STRF", "-0.250000"},
        {"1e3", "STRF", "1000.000000"},
        {"2.5E-1", "STRF", "0.250000"},
        {"0x3F800000", "STRF", "1.000000"},  // a float's bits written as a word
    };
    std::string source = ".func main frame=60\n";
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i)
        source += ".set " + std::to_string(20 + i) + " " + cases[i].value + "\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        source += std::string("command ") + cases[i].shownBy + " 40 " + std::to_string(20 + i) + " 0\n";
        source += "command S@MSG 41 40 0 0 0 0\n";
        expected.push_back(cases[i].shown);
    }
    auto p = testsupport::runSource(source + "return\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(testsupport::boxTexts(p->run), expected);
}

TEST(SlotSetting, ARunOfLinesIsOneChunkUntilALabel)
{
    // The main code starts at 28: a one-entry function table, then the
    // 24-byte main record without constants.
    TempDir dir;
    AssembledImage image = assembleImage(dir, R"(
.func main frame=20
.set 9 1
.set 10 -1.5
next:
.set 11 3
return
)");
    ASSERT_TRUE(image.ok()) << image.run.err;
    // Chunk 1: opcode word, mov [ebx+36], 1 and mov [ebx+40], -1.5f (7 bytes
    // each, an 8-bit displacement), then slot 0 = 53 and ret.
    EXPECT_EQ(image.word(28), 2u);
    EXPECT_EQ(image.byte(32), 0xC7);
    EXPECT_EQ(image.byte(33), 0x43);
    EXPECT_EQ(image.byte(34), 36);
    EXPECT_EQ(image.word(35), 1u);
    EXPECT_EQ(image.byte(41), 40);
    EXPECT_EQ(image.word(42), 0xBFC00000u);
    EXPECT_EQ(image.byte(46), 0xC7);
    EXPECT_EQ(image.byte(47), 0x03);
    EXPECT_EQ(image.word(48), 53u);
    EXPECT_EQ(image.byte(52), 0xC3);
    // Chunk 2 starts at the label: the label is where a jump lands.
    EXPECT_EQ(image.word(53), 2u);
    EXPECT_EQ(image.byte(59), 44);
    EXPECT_EQ(image.word(60), 3u);
    EXPECT_EQ(image.word(66), 71u);
    EXPECT_EQ(image.word(71), 0u) << "the return after the chunk";
    EXPECT_EQ(image.imageSize(), 75u);
}

}  // namespace
