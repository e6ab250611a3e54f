// The player's own keys, Alt+Enter and Alt+S, taken before the program: it
// sees Alt and every other key, never the Enter or S press or release.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <filesystem>

#include "support/test_support.h"

using namespace testsupport;

namespace {

TEST(PlayerKeys, TakenKeysNeverReachTheProgramAndAltSWritesTheFrame)
{
    // One frame presented, then each buffered key event shown as code and
    // state (1 down, 2 up) until none is left.
    std::string body = "command I@KEYGET2 0\ncommand G@FLIP 0\n";
    for (int read = 0; read < 5; ++read)
        body += "command I@KEYGET2 0\ncommand I@KEYBTN2 30 15\ncommand I@KEYBTN2 31 16\n" + showSlot(30) +
                showSlot(31);
    std::string program =
        displayPrologue({.declarations = ".set 15 0\n.set 16 1\n", .screenSlot = 9}) + body + "return\n";
    TempDir pictures;
    auto p = runSourceWithInput(program,
                                "1 key down Left Alt\n"
                                "1 key down Return\n"
                                "1 key up Return\n"
                                "1 key down S\n"
                                "1 key down S\n"  // held: a repeat is the player's too
                                "1 key up Left Alt\n"
                                "1 key up S\n"    // released after Alt: still the player's
                                "1 key down A\n"
                                "1 key down Return\n"  // without Alt: the program's
                                "1 key up A\n",
                                {{"XDG_PICTURES_DIR", pictures.path().string()}});
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    // Left Alt = 0x38, A = 0x1E, Return = 0x1C.
    std::vector<std::string> expected = {"56", "1", "56", "2", "30", "1", "28", "1", "30", "2"};
    EXPECT_EQ(boxTexts(p->run), expected);

    std::vector<std::filesystem::path> shots;
    for (const auto& entry : std::filesystem::directory_iterator(pictures.path() / "Vindara"))
        shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u);  // the repeat took no second one
    EXPECT_TRUE(shots[0].filename().string().starts_with("game-")) << shots[0];  // named by the game
    EXPECT_NE(p->run.result.err.find("screenshot written to " + shots[0].string()), std::string::npos)
        << p->run.result.err;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(shots[0].c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    stbi_image_free(pixels);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
}

}  // namespace
