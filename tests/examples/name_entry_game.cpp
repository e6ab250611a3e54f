// The name-entry example played through input scripts: a composition drawn
// clause by clause with its candidates, and the name committed by Enter,
// through the input method or typed directly.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/ibus_session.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

struct Played {
    TempDir dir;
    testsupport::PlayerRun run;
};

std::unique_ptr<Played> play(const std::string& script, int frames)
{
    auto played = std::make_unique<Played>();
    fs::copy_file(fs::path(VINDARA_BINARY_DIR) / "examples" / "name_entry.vxi", played->dir / "name_entry.vxi");
    testsupport::writeFile(played->dir / "input.txt", script);
    played->run = testsupport::runPlayer(played->dir / "name_entry.vxi", {},
                                         {{"VINDARA_INPUT_SCRIPT", (played->dir / "input.txt").string()},
                                          {"VINDARA_SCREENSHOT", (played->dir / "shot.png").string()},
                                          {"VINDARA_MAX_FRAMES", std::to_string(frames)}});
    return played;
}

// The last frame as 0xRRGGBB pixels, row by row; empty when there is none.
std::vector<uint32_t> lastFrame(const Played& played, int& width)
{
    int h = 0, channels = 0;
    unsigned char* rgba = stbi_load((played.dir / "shot.png").c_str(), &width, &h, &channels, 4);
    std::vector<uint32_t> pixels;
    if (rgba == nullptr)
        return pixels;
    for (int i = 0; i < width * h; ++i)
        pixels.push_back(uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2]);
    stbi_image_free(rgba);
    return pixels;
}

}  // namespace

TEST(NameEntryGame, TheTargetClauseOnItsBandAndTheCandidatesBelow)
{
    auto played = play("1 ime compose 0 たろう\n2 ime compose 1 太郎\n2 ime candidates 0 太郎|太朗|タロウ\n", 3);
    ASSERT_EQ(played->run.result.exitCode, 0) << played->run.result.err;
    int width = 0;
    std::vector<uint32_t> pixels = lastFrame(*played, width);
    ASSERT_EQ(pixels.size(), 400u * 160u);
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
    EXPECT_EQ(at(11, 65), 0x0000A0u);  // the band under the target clause, two characters wide
    EXPECT_EQ(at(49, 65), 0x0000A0u);
    EXPECT_EQ(at(51, 65), 0x000028u);  // the background past it
    int yellow = 0;  // candidate texts in the row below the line
    for (int y = 76; y < 100; ++y)
        for (int x = 0; x < width; ++x)
            if ((at(x, y) >> 16) > 0xC0 && ((at(x, y) >> 8) & 0xFF) > 0xC0 && (at(x, y) & 0xFF) < 0x60)
                ++yellow;
    EXPECT_GT(yellow, 100);
}

TEST(NameEntryGame, EnterCommitsTheName)
{
    const struct {
        const char* what;
        const char* script;
        const char* name;
    } cases[] = {
        {"through the input method",
         "1 ime compose 0 たろう\n2 ime compose 1 太郎\n2 ime candidates 0 太郎|太朗\n3 ime commit 太郎\n"
         "4 key down Return\n4 key up Return\n",
         "太郎"},
        {"typed, a double-byte character taken back",
         "1 text たろう\n2 key down Backspace\n2 key up Backspace\n3 text x\n4 key down Return\n",
         "たろx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto played = play(c.script, 8);
        ASSERT_EQ(played->run.result.exitCode, 0) << played->run.result.err;
        ASSERT_EQ(played->run.boxes.size(), 1u);
        EXPECT_EQ(testsupport::boxField(played->run.boxes[0], "caption"), "登録しました");
        EXPECT_EQ(testsupport::boxField(played->run.boxes[0], "text"), c.name);
    }
}

// The desktop's input method for real: scripted keys go to an IBus daemon's
// Japanese engine as the desktop's keys would, and the name it commits is
// the one Enter registers.
TEST(NameEntryGame, TypedThroughTheDesktopInputMethod)
{
    testsupport::IbusSession session;
    if (!session.connect())
        GTEST_SKIP() << "no IBus daemon could be started (ibus-daemon and dbus-run-session are needed)";
    std::string script;
    int frame = 100;  // the engine starts when the program opens the input method
    auto key = [&](const char* name) {
        script += std::to_string(frame) + " key down " + name + "\n" + std::to_string(frame + 1) + " key up " + name +
                  "\n";
        frame += 10;
    };
    for (const char* name : {"N", "I", "H", "O", "N", "G", "O", "Space", "Space", "Return", "Return"})
        key(name);
    auto played = std::make_unique<Played>();
    fs::copy_file(fs::path(VINDARA_BINARY_DIR) / "examples" / "name_entry.vxi", played->dir / "name_entry.vxi");
    testsupport::writeFile(played->dir / "input.txt", script);
    played->run = testsupport::runPlayer(played->dir / "name_entry.vxi", {},
                                         {{"VINDARA_INPUT_SCRIPT", (played->dir / "input.txt").string()},
                                          {"VINDARA_MAX_FRAMES", std::to_string(frame + 20)},
                                          {"IBUS_ADDRESS", session.address()}});
    ASSERT_EQ(played->run.result.exitCode, 0) << played->run.result.err;
    ASSERT_EQ(played->run.boxes.size(), 1u);
    std::string name = testsupport::boxField(played->run.boxes[0], "text");
    std::printf("registered %s\n", name.c_str());
    ASSERT_FALSE(name.empty());
    EXPECT_GE(uint8_t(name[0]), 0x80);  // Japanese, not the romaji typed
}
