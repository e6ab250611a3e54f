// Function records, string constants, the magic's instance byte and the
// player form of vxasm's output.
#include "image_file.h"

#include "vm/program_image.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using toolstest::AssembledImage;
using toolstest::assembleImage;

// Assembles small vxasm sources and compares the result with layouts worked out by hand, byte for
// byte. One test walks the three kinds of function record and their constants, another checks the
// one magic byte a directive can change, and the last checks that the player form is the player
// followed by the plain image. Offsets given to word() and words() count from the byte after the
// 22-byte magic, so each direct look into the file adds 22.
const char* recordsSource = R"(
.func main frame=20 globals=7
.const 9 "あ\x82\xa0\\\"\n" offset=77   ; a lying pair offset, kept as written
.const 10 "ab"
    return
.func two frame=14 params=9,10
    return
.exfunc ext dll="libvxtest.so" symbol="vx_sum" result=string params=int,string,int
)";

// The expected offsets form one chain. Three 4-byte table entries put main at 12, its 40 bytes of
// header and pairs put the data at 52, the constants take 24 and 19 bytes up to 95, and one return
// word puts the user function at 99. Changing the source shifts each number after the change.
TEST(RecordLayout, MainUserAndExternalRecords)
{
    TempDir dir;
    AssembledImage image = assembleImage(dir, recordsSource);
    ASSERT_TRUE(image.ok()) << image.run.err;
    ASSERT_EQ(image.word(0), 12u);

    // Main: N, G, K = 2; the second pair's offset follows the first record's
    // real size (16 + 8), not the overridden offset.
    EXPECT_EQ(image.words(12, 10), (std::vector<uint32_t>{0, 0, 20, 7, 0, 2, 9, 77, 10, 24}));
    // Each constant starts with a 16-byte header whose first two words both hold the byte count,
    // closing zero included. The text therefore starts at 52 + 16 = 68.
    EXPECT_EQ(image.words(52, 4), (std::vector<uint32_t>{8, 8, 0, 0}));
    // "あ" converted to Shift-JIS, \x82\xa0 kept as raw bytes, then \ " and a newline.
    EXPECT_EQ(image.file.substr(22 + 68, 8), std::string("\x82\xa0\x82\xa0\\\"\n\0", 8));
    EXPECT_EQ(image.words(76, 4), (std::vector<uint32_t>{3, 3, 0, 0}));
    EXPECT_EQ(image.file.substr(22 + 92, 3), std::string("ab\0", 3));
    EXPECT_EQ(image.word(95), 0u) << "main code after the data area";

    // User function: G of the main record repeated at +12, P, (slot, 0) per parameter, two unread words, K.
    uint32_t user = image.word(4);
    EXPECT_EQ(user, 99u);
    EXPECT_EQ(image.words(user, 12), (std::vector<uint32_t>{0, 0, 14, 7, 2, 9, 0, 10, 0, 0, 0, 0}));

    // External: keys, P, result type, (0, type) per parameter, K = 2, pairs keyed, then the names.
    uint32_t ext = image.word(8);
    // The user record is 12 words, or 48 bytes, and its code is a single 4-byte return, so the
    // external record follows at 99 + 52 = 151, the 0x97 of the listing below.
    EXPECT_EQ(ext, user + 48 + 4);
    EXPECT_EQ(image.words(ext, 18),
              (std::vector<uint32_t>{1, 2, 0, 0, 3, 0, 2, 0, 1, 0, 2, 0, 1, 2, 1, 0, 2, 29}));
    EXPECT_EQ(image.words(ext + 72, 4), (std::vector<uint32_t>{13, 13, 0, 0}));
    EXPECT_EQ(image.file.substr(22 + ext + 88, 13), std::string("libvxtest.so\0", 13));
    EXPECT_EQ(image.words(ext + 101, 4), (std::vector<uint32_t>{7, 7, 0, 0}));
    // No length is given to substr here, so the comparison also proves that the symbol name and
    // its zero are the last bytes of the file.
    EXPECT_EQ(image.file.substr(22 + ext + 117), std::string("vx_sum\0", 7));

    // The listing is made from the same image, so its hexadecimal offsets must agree with the
    // words checked above: 0x63 is 99 and 0x93 is 147, where the user function's code starts.
    testsupport::RunResult run = toolstest::dump(dir / "image.vxi");
    const char* expected[] = {
        "function 1 user: record 0x63 frame 14 params 2 slots 9, 10 constants 0 code 0x93\n",
        "function 2 external: record 0x97 dll \"libvxtest.so\" symbol \"vx_sum\" result string params 3 int, string, int\n",
        "  slot 10 offset 24: \"ab\" (length 3)\n",
        "  slot 2 offset 29: \"vx_sum\" (length 7)\n",
    };
    for (const char* line : expected)
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
}

TEST(RecordLayout, InstanceDirectiveSetsTheFourthMagicByte)
{
    struct Case { const char* directive; char expected; };
    const Case cases[] = {{"", ' '}, {".instance L", 'L'}, {".instance 0x41", 'A'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directive);
        TempDir dir;
        AssembledImage image = assembleImage(dir, std::string(c.directive) + "\n.func main frame=9\nreturn\n");
        ASSERT_TRUE(image.ok()) << image.run.err;
        // The space at index 3 is what an image without the directive carries. The other 21 bytes
        // must stay the same whatever the directive says.
        std::string expected = "KVX 040105(C) KORIMETA";
        expected[3] = c.expected;
        EXPECT_EQ(image.file.substr(0, 22), expected);
    }
}

TEST(RecordLayout, PlayerOutputIsThePlayerWithTheImageAppended)
{
    TempDir dir;
    const std::string source = ".func main frame=9\nreturn\n";
    AssembledImage bare = assembleImage(dir, source);
    ASSERT_TRUE(bare.ok()) << bare.run.err;

    // The default player, then an explicit one.
    std::string fakePlayer = "\x7f" "ELF not really a player";
    testsupport::writeFile(dir / "fake-player", fakePlayer);
    struct Case { std::vector<std::string> args; std::string player; };
    const Case cases[] = {{{"--player"}, testsupport::readFile(VINDARA_PLAYER)},
                          {{"--player", (dir / "fake-player").string()}, fakePlayer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        AssembledImage image = assembleImage(dir, source, c.args);
        ASSERT_EQ(image.run.exitCode, 0) << image.run.err;
        // An empty player would let the prefix comparison below pass without proving anything.
        ASSERT_FALSE(c.player.empty());
        EXPECT_EQ(image.file.substr(0, c.player.size()), c.player);
        EXPECT_EQ(image.file.substr(c.player.size()), bare.file);
        auto bytes = reinterpret_cast<const uint8_t*>(image.file.data());
        EXPECT_EQ(vm::findMagic({bytes, image.file.size()}), c.player.size())
            << "the player must hold no magic of its own";
        fs::perms mode = fs::status(dir / "image.vxi").permissions();
        EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
        EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none);
    }
}

}  // namespace
