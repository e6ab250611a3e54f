// The player's settings: the command line over the VINDARA_* variables over
// the game's section of settings.ini over its global part over the defaults,
// and every bad option, value or line refused with a message that says where.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "support/test_support.h"

namespace {

using namespace testsupport;

// Sets or clears an environment variable for one test, then puts it back.
class ScopedVariable {
public:
    // A null value clears the variable. The old value is copied into old_ because the pointer from
    // getenv may not survive the setenv below.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        // Tells an unset variable from one set to an empty string, so that the destructor unsets
        // the first and restores the second.
        hadOld_ = old != nullptr;
        old_ = hadOld_ ? old : "";
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Held as a pointer, so the name has to outlive the object; the callers here pass string
    // literals.
    const char* name_;
    bool hadOld_;
    std::string old_;
};

struct Sources {
    const char* file = nullptr;     // settings.ini, or null for none
    const char* netTag = nullptr;   // VINDARA_NET_TAG
    std::vector<std::string> args;  // the player's arguments
};

// Parses and resolves as the player does; the refusal's message, or empty.
std::string resolve(const Sources& sources, app::Settings& settings, app::CommandLine& line)
{
    TempDir config;
    // The config folder is new for each call and the variables are replaced or cleared, so the
    // settings of the machine running the tests do not leak in. The variables are put back on
    // return.
    ScopedVariable home("XDG_CONFIG_HOME", config.path().c_str());
    ScopedVariable tag("VINDARA_NET_TAG", sources.netTag);
    ScopedVariable timeout("VINDARA_NET_TIMEOUT_MS", nullptr);
    ScopedVariable headless("VINDARA_HEADLESS", nullptr);
    if (sources.file != nullptr) {
        std::filesystem::create_directories(config / "vindara");
        writeFile(config / "vindara" / "settings.ini", sources.file);
    }
    app::CommandLineOutcome outcome = app::parseCommandLine(sources.args, line);
    // The empty string stands for success, so an ending without a message is turned into text such
    // as "(ended with status 0)" to keep the two apart.
    if (outcome.exitStatus)
        return outcome.message.empty() ? "(ended with status " + std::to_string(*outcome.exitStatus) + ")"
                                       : outcome.message;
    std::string error;
    // The section is looked up by file name alone: dir/game.vxi becomes game.vxi.
    std::string game = std::filesystem::path(line.game).filename().string();
    return app::resolveSettings(game, line.settings, settings, error) ? std::string() : error;
}

std::string hex(const net::HelloTag& tag)
{
    // Eight digits and the terminating null. The digits come out in capitals, so expected tags
    // have to be written that way.
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", tag[0], tag[1], tag[2], tag[3]);
    return text;
}

TEST(Settings, LaterSourcesWin)
{
    // Lines above the first [section] form the global part. For game.vxi the tag 22222222 and
    // vsync come from its own section, but stretch comes from the global part, as that section
    // sets no scaling.
    const char* file = "net-tag = 11111111\n"
                       "scaling = stretch\n"
                       "[other.vxi]\n"
                       "net-tag = 99999999\n"
                       "filter = nearest\n"
                       "[game.vxi]\n"
                       "net-tag = 22222222\n"
                       "vsync = on\n";
    struct Case {
        const char* what;
        Sources sources;
        const char* tag;
        app::Scaling scaling;
        bool vsync;
    };
    // The last case gives values both as the next argument and after an equals sign, and its
    // --no-vsync has to undo the section's vsync = on.
    const Case cases[] = {
        {"defaults", {nullptr, nullptr, {"game.vxi"}}, "56584E31", app::Scaling::Fit, false},
        {"global part", {"net-tag = 11111111\n", nullptr, {"game.vxi"}}, "11111111", app::Scaling::Fit, false},
        {"game's section over the global part", {file, nullptr, {"dir/game.vxi"}}, "22222222",
         app::Scaling::Stretch, true},
        {"another game's section is not this one's", {file, nullptr, {"third.vxi"}}, "11111111",
         app::Scaling::Stretch, false},
        {"variable over the file", {file, "33333333", {"game.vxi"}}, "33333333", app::Scaling::Stretch, true},
        {"command line over everything",
         {file, "33333333", {"--net-tag", "44444444", "--scaling=integer", "--no-vsync", "game.vxi"}}, "44444444",
         app::Scaling::Integer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::Settings settings;
        app::CommandLine line;
        ASSERT_EQ(resolve(c.sources, settings, line), "");
        EXPECT_EQ(hex(settings.netTag), c.tag);
        EXPECT_EQ(settings.scaling, c.scaling);
        EXPECT_EQ(settings.vsync, c.vsync);
        EXPECT_EQ(settings.filter, app::ScaleFilter::Linear);  // only the other game's section said nearest
    }
}

TEST(Settings, TheGameEndsTheOptions)
{
    struct Case {
        std::vector<std::string> args;
        const char* game;
        std::vector<std::string> programArgs;
        const char* root;
    };
    // The first argument that is neither an option nor an option's value is the game. What follows
    // goes to the program untouched, so the second --root leaves /r in place. After -- even a name
    // with a leading dash is the game, and an empty command line is accepted with an empty game.
    const Case cases[] = {
        {{"--root", "/r", "game.vxi", "--root", "x", "--help"}, "game.vxi", {"--root", "x", "--help"}, "/r"},
        {{"--", "-odd.vxi", "-v"}, "-odd.vxi", {"-v"}, ""},
        {{}, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        app::Settings settings;
        app::CommandLine line;
        ASSERT_EQ(resolve({nullptr, nullptr, c.args}, settings, line), "");
        EXPECT_EQ(line.game, c.game);
        EXPECT_EQ(line.arguments, c.programArgs);
        EXPECT_EQ(settings.rootFolder, c.root);
    }
}

TEST(Settings, BadValuesAreRefusedWithWhereTheyCameFrom)
{
    struct Case {
        const char* what;
        Sources sources;
        const char* message;
    };
    const Case cases[] = {
        {"unknown option", {nullptr, nullptr, {"--zoom", "game.vxi"}}, "unknown option --zoom"},
        {"option without its value", {nullptr, nullptr, {"--scaling"}}, "--scaling"},
        {"bad choice", {nullptr, nullptr, {"--scaling", "zoom", "game.vxi"}},
         "--scaling: scaling: 'zoom' is not one of fit, integer, stretch"},
        {"bad number", {nullptr, nullptr, {"--fps-cap=12x", "game.vxi"}}, "--fps-cap: fps-cap: '12x' is not a number"},
        {"number too large", {nullptr, nullptr, {"--net-timeout-ms=2147483648", "game.vxi"}},
         "'2147483648' is not a number of milliseconds"},
        {"bad variable", {nullptr, "VXN1", {"game.vxi"}}, "VINDARA_NET_TAG: net-tag: 'VXN1' is not 8 hex digits"},
        {"bad file value", {"\n[game.vxi]\nfilter = blur\n", nullptr, {"game.vxi"}},
         "settings.ini:3: filter: 'blur' is not one of nearest, linear"},
        {"bad value in another game's section", {"[x.vxi]\nvsync = maybe\n", nullptr, {"game.vxi"}},
         "settings.ini:2: vsync: 'maybe' is not on or off"},
        {"unknown key", {"scaling = fit\nzoom = 2\n", nullptr, {"game.vxi"}}, "settings.ini:2: unknown setting 'zoom'"},
        {"not an INI line", {"[game.vxi\n", nullptr, {"game.vxi"}}, "settings.ini:1: not a [section]"},
        {"empty folder", {"screenshot-folder =\n", nullptr, {"game.vxi"}}, "'' is not a folder name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::Settings settings;
        app::CommandLine line;
        std::string message = resolve(c.sources, settings, line);
        // Looks for a part of the message, so text in front of it, such as a folder's path, does
        // not matter. A wrongly accepted case gives an empty message and fails.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// The whole player: help and version end at once with status 0, a refusal
// with status 1 before any window opens.
TEST(Settings, PlayerEndsOnHelpVersionAndRefusals)
{
    TempDir config;
    std::filesystem::create_directories(config / "vindara");
    // The bad value is in place for every case below, so --help and --version have to end with
    // status 0 in spite of it.
    writeFile(config / "vindara" / "settings.ini", "[game.vxi]\nscaling = huge\n");
    std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.path().string()},
                                              {"VINDARA_HEADLESS", "1"}};
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    // An empty out or err matches any output. game.vxi is not created here: status 1 rather than 2
    // shows that the refusal comes before the program file is opened.
    const Case cases[] = {
        {{"--version"}, 0, "vindara ", ""},
        {{"--help"}, 0, "--screenshot-folder DIR", ""},
        {{"--vsync=perhaps", "x.vxi"}, 1, "", "vindara: "},
        {{(config / "game.vxi").string()}, 1, "", "settings.ini:2: scaling: 'huge'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> argv = {VINDARA_PLAYER};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult run = runProcess(argv, env, 30);
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    // A headless error box without a log to keep it goes to standard error.
    std::filesystem::remove(config / "vindara" / "settings.ini");
    // With the bad settings.ini removed, the player gets as far as opening the program file, and
    // the missing file ends it with status 2 rather than 1.
    RunResult missing = runProcess({VINDARA_PLAYER, (config / "missing.vxi").string()}, env, 30);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("] KV0100\n\nユーザプログラムファイルのオープンに失敗しました"), std::string::npos)
        << missing.err;
}

}  // namespace
