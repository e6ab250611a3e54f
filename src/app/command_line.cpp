/*
 * Turns the argument list into a CommandLine, or into a text and an exit status when the run
 * should not start. One option is made for each entry of the settings table, and a few more are
 * bound straight to fields of the result. Parsing stops at the first word that is no option; what
 * is left over is then split into the game and its arguments. Settings are collected last, so
 * help, version and mistakes return before them.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <deque>

namespace app {

namespace {

// These go into exitStatus, which stays empty when the program is to run.
constexpr int exitNormal = 0;
constexpr int exitUsage = 1;

constexpr const char* description =
    "vindara [OPTIONS] [GAME [ARGS...]]\n\n"
    "Runs the program image in GAME (a bare image, a player with an image appended, or a game built for the\n"
    "original player); with no GAME the bundled demo runs. Options come before GAME; everything after it is\n"
    "the program's. Each setting may also be given in $XDG_CONFIG_HOME/vindara/settings.ini, globally or in\n"
    "a [GAME-FILE-NAME] section; the command line wins over the file.\n";

}  // namespace

const char* playerVersion() { return VINDARA_VERSION; }

CommandLineOutcome parseCommandLine(const std::vector<std::string>& args, CommandLine& line)
{
    CLI::App cli{description, "vindara"};
    // The first word that is no option of ours is the game: it and all
    // after it go to the program untouched.
    cli.prefix_command();
    cli.set_version_flag("--version", std::string("vindara ") + playerVersion());
    cli.get_formatter()->column_width(34);

    struct Given {
        const SettingInfo* info;
        CLI::Option* option;
        std::string text;
        bool on = false;
    };
    // A deque keeps its elements in place as it grows; a vector could move them and leave the
    // bound references dangling.
    std::deque<Given> given;  // stable addresses for the options to write into
    for (const SettingInfo& info : settingTable()) {
        Given& g = given.emplace_back(Given{&info, nullptr, {}, false});
        std::string name = std::string("--") + info.key;
        // A setting without a value name is a switch. The ! makes the --no- form store false in
        // the same bool, so both spellings share one option.
        if (info.valueName == nullptr)
            g.option = cli.add_flag(name + ",!--no-" + info.key, g.on, info.help);
        else
            g.option = cli.add_option(name, g.text, info.help)->type_name(info.valueName);
    }

    cli.add_option("--frame-hashes", line.frameHashesPath,
                   "write one line per presented frame to FILE: its number and a hash of its pixels")
        ->type_name("FILE");
    cli.add_flag("--deterministic", line.deterministic,
                 "make the run depend on its image, files and input alone: the clock moves 1000/60 ms per "
                 "presented frame and 1 ms per turn without one, from a fixed date (in UTC)");

    cli.add_option("--record", line.recordPath,
                   "write every input event the program receives to FILE, as an input script")
        ->type_name("FILE");
    cli.add_option("--replay", line.replayPath, "play the input script in FILE (one --record wrote)")
        ->type_name("FILE");

    CommandLineOutcome outcome;
    // CLI11 takes a vector of arguments back to front: --a x must be handed over as x --a.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // Help and version arrive as exceptions derived from ParseError, so their handlers must
        // stand before the general one, or they would be reported as mistakes.
        cli.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        outcome.output = cli.help();
        outcome.exitStatus = exitNormal;
        return outcome;
    } catch (const CLI::CallForVersion& version) {
        outcome.output = std::string(version.what()) + "\n";
        outcome.exitStatus = exitNormal;
        return outcome;
    } catch (const CLI::ParseError& error) {
        outcome.message = std::string("vindara: ") + error.what() + "\nRun with --help for more information.\n";
        outcome.exitStatus = exitUsage;
        return outcome;
    }

    std::vector<std::string> rest = cli.remaining();
    size_t at = 0;
    // With -- -odd.exe x left over, the game is -odd.exe and its one argument x. Without the --, a
    // leading word such as -odd.exe is refused as an unknown option; a lone - still passes as a
    // game name.
    if (!rest.empty() && rest[0] == "--") {
        at = 1;  // ends the options: a game whose name starts with '-' follows
    } else if (!rest.empty() && rest[0].size() > 1 && rest[0][0] == '-') {
        outcome.message = "vindara: unknown option " + rest[0] + "\nRun with --help for more information.\n";
        outcome.exitStatus = exitUsage;
        return outcome;
    }
    if (at < rest.size()) {
        line.game = rest[at];
        line.arguments.assign(rest.begin() + std::ptrdiff_t(at) + 1, rest.end());
    }
    // Goes in the order of the settings table, not the order typed.
    for (const Given& g : given) {
        // An option that was not given adds nothing, so its default is not mistaken for the user's
        // choice.
        if (g.option->count() == 0)
            continue;
        // Switches become text like the other settings: --no-NAME gives off. The last field keeps
        // the plain --NAME spelling in both cases.
        std::string value = g.info->valueName == nullptr ? (g.on ? "on" : "off") : g.text;
        line.settings.push_back({g.info->key, value, std::string("--") + g.info->key});
    }
    return outcome;
}

}  // namespace app
