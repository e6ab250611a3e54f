// Which installed font a program's face name ends up with: the default face,
// our Windows substitutions, installed families, styles and the game's own
// fonts folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "fonts/font_library.h"
#include "font_helpers.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using fonttest::request;
using fonttest::sjis;
using fonts::FontLibrary;
using fonts::FontRequest;

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

TEST(FontFaceMatching, DefaultFaceIsAJapaneseGothicWithFullAndHalfWidths)
{
    FontLibrary library;
    auto font = library.open(FontRequest{});
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->match().family, "IPAGothic");
    EXPECT_FALSE(font->match().syntheticBold);
    EXPECT_EQ(font->lineHeight(), 24);
    // Kana from the face itself at full width, Latin at half width: a fixed-pitch gothic.
    EXPECT_EQ(font->measure(sjis("あ漢ア")).width, 72);
    EXPECT_EQ(font->measure("Wi.").width, 36);
}

TEST(FontFaceMatching, SubstitutionTableFoldsWidthCaseAndSpaces)
{
    struct Case {
        const char* face;
        const char* firstFamily;  // nullptr: no substitute
    };
    const Case cases[] = {
        {"ＭＳ ゴシック", "IPAGothic"},    {"MS Gothic", "IPAGothic"},      {"msgothic", "IPAGothic"},
        {"ＭＳ　ゴシック", "IPAGothic"},   {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"},
        {"MS UI Gothic", "IPAPGothic"},    {"メイリオ", "IPAPGothic"},      {"Meiryo", "IPAPGothic"},
        {"ＭＳ 明朝", "IPAMincho"},        {"MS Mincho", "IPAMincho"},      {"ＭＳ Ｐ明朝", "IPAPMincho"},
        {"Arial", "Liberation Sans"},      {"ARIAL", "Liberation Sans"},    {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"}, {"Comic Sans MS", nullptr},     {"", nullptr},
        {"ゴシック", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        std::vector<std::string> families = fonts::substituteFamilies(c.face);
        if (c.firstFamily == nullptr) {
            EXPECT_TRUE(families.empty());
        } else {
            ASSERT_FALSE(families.empty());
            EXPECT_EQ(families.front(), c.firstFamily);
        }
    }
}

TEST(FontFaceMatching, FacesResolveToInstalledStandIns)
{
    struct Case {
        const char* face;
        int charset;
        std::vector<std::string> accepted;
    };
    const std::vector<std::string> latinSans = {"Liberation Sans", "Arimo", "DejaVu Sans"};
    const Case cases[] = {
        {"ＭＳ ゴシック", 128, {"IPAGothic"}},
        {"MS Gothic", 0, {"IPAGothic"}},
        {"ＭＳ Ｐゴシック", 128, {"IPAPGothic"}},
        {"メイリオ", 128, {"IPAPGothic"}},
        {"ＭＳ 明朝", 128, {"IPAMincho"}},
        {"ＭＳ Ｐ明朝", 128, {"IPAPMincho"}},
        {"Arial", 0, latinSans},
        {"Courier New", 0, {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
        // An installed family is used as named, not replaced.
        {"DejaVu Serif", 0, {"DejaVu Serif"}},
        {"IPAPMincho", 0, {"IPAPMincho"}},
        // Unknown faces get the character set's usual face.
        {"No Such Face", 128, {"IPAPGothic"}},
        {"No Such Face", 1, {"IPAPGothic"}},
        {"No Such Face", 0, latinSans},
        {"", 255, latinSans},
    };
    FontLibrary library;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " charset " + std::to_string(c.charset));
        auto match = library.resolve(request(c.face, 24, 400, false, c.charset));
        ASSERT_TRUE(match.has_value());
        EXPECT_TRUE(contains(c.accepted, match->family)) << match->family;
        EXPECT_FALSE(match->fromGameFolder);
    }
}

TEST(FontFaceMatching, BoldAndItalicUseStyledFacesOrSynthesise)
{
    FontLibrary library;
    // DejaVu ships a bold face (and, with the extra package, an oblique one):
    // installed styled faces are used as they are.
    auto bold = library.resolve(request("DejaVu Sans", 24, 700));
    ASSERT_TRUE(bold.has_value());
    EXPECT_NE(bold->file, library.resolve(request("DejaVu Sans"))->file);
    EXPECT_FALSE(bold->syntheticBold);
    auto oblique = library.resolve(request("DejaVu Sans", 24, 400, true));
    ASSERT_TRUE(oblique.has_value());
    EXPECT_EQ(oblique->syntheticItalic, !fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf"));
    // The IPA fonts have one weight and no italic: both are synthesised.
    auto gothic = library.resolve(request("ＭＳ ゴシック", 24, 700, true));
    ASSERT_TRUE(gothic.has_value());
    EXPECT_EQ(gothic->family, "IPAGothic");
    EXPECT_TRUE(gothic->syntheticBold);
    EXPECT_TRUE(gothic->syntheticItalic);
    // Weights below FW_SEMIBOLD are regular.
    EXPECT_FALSE(library.resolve(request("ＭＳ ゴシック", 24, 599))->syntheticBold);
    EXPECT_TRUE(library.resolve(request("ＭＳ ゴシック", 24, 600))->syntheticBold);
}

// Runs a test body with the current directory set to a folder, as while a game runs.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(FontFaceMatching, GameFontsFolderIsSearchedFirst)
{
    testsupport::TempDir game;
    fs::create_directory(game / "Fonts");  // folder names from Windows games come in any case
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::exists(dejavu));
    fs::copy_file(dejavu, game / "Fonts" / "GameTitle.TTF");
    testsupport::writeFile(game / "Fonts" / "Broken.ttf", "not a font at all");

    FontLibrary library;
    InFolder inGame(game.path());
    struct Case {
        const char* face;
        bool fromGame;
    };
    const Case cases[] = {
        {"GameTitle", true},     // by file name
        {"ｇａｍｅｔｉｔｌｅ", true},  // file name, full-width and lower case
        {"DejaVu Sans", true},   // by family: the game's copy wins over the installed one
        {"ＭＳ ゴシック", false},
        {"Broken", false},  // unreadable files are passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        auto match = library.resolve(request(c.face));
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->fromGameFolder, c.fromGame);
        if (c.fromGame) {
            EXPECT_EQ(fs::path(match->file).filename(), "GameTitle.TTF");
        }
    }
    // The game has only a regular face: bold is synthesised from it.
    auto bold = library.resolve(request("GameTitle", 24, 700));
    ASSERT_TRUE(bold.has_value());
    EXPECT_TRUE(bold->fromGameFolder);
    EXPECT_TRUE(bold->syntheticBold);

    // A font dropped in while running is found on the next request.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", game / "Fonts" / "Later.ttf");
    auto later = library.resolve(request("Later"));
    ASSERT_TRUE(later.has_value());
    EXPECT_TRUE(later->fromGameFolder);
    auto font = library.open(request("Later"));
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->measure("Later").width, 0);
}

}  // namespace
