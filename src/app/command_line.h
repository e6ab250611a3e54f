// The player's command line: `vindara [OPTIONS] GAME [ARGS...]`. Options
// before GAME are the player's, everything after it is the program's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"

namespace app {

struct CommandLine {
    std::vector<SettingValue> settings;  // one for each setting option given
    std::string game;                    // as given; empty when none was named
    std::vector<std::string> arguments;  // the program's (S@PARAM)
    // For one run only, so never settings:
    std::string frameHashesPath;  // --frame-hashes: one line per presented frame
    bool deterministic = false;   // --deterministic: time moves by frames and turns alone
    std::string recordPath;       // --record: the events the program receives, as an input script
    std::string replayPath;       // --replay: an input script to play (over VINDARA_INPUT_SCRIPT)
};

// What parsing decided: run with `line`, or end with `exitStatus` after
// printing `output` (help, version: status 0) or `message` (a mistake:
// status 1).
struct CommandLineOutcome {
    std::optional<int> exitStatus;
    std::string output;   // for standard output
    std::string message;  // for standard error
};

CommandLineOutcome parseCommandLine(const std::vector<std::string>& args, CommandLine& line);

// The player's version, as --version prints it.
const char* playerVersion();

}  // namespace app
