// The player's own settings: one record, filled from the defaults, then the
// global part of settings.ini, then the game's section of it, then the
// VINDARA_* variables, then the command line, each source over the ones
// before it. Every value goes through one table, so a key means the same and
// is checked the same wherever it comes from, and a bad value is refused,
// never replaced by a default.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/net_protocol.h"
#include "net/net_system.h"
#include "platform/gpu/presentation.h"

namespace app {

using platform::ScaleFilter;
using platform::Scaling;

struct Settings {
    // The folder the program's ".." names may climb to (--root); empty: the
    // game's folder.
    std::string rootFolder;
    bool headless = false;

    Scaling scaling = Scaling::Fit;
    ScaleFilter filter = ScaleFilter::Linear;
    bool vsync = false;
    int frameRateCap = 0;          // presented frames per second at most; 0 = no cap
    std::string screenshotFolder;  // Alt+S; empty: $XDG_PICTURES_DIR/Vindara

    uint32_t netTimeoutMs = net::defaultTimeoutMs;  // each network wait
    net::HelloTag netTag = net::defaultHelloTag;    // the connection hello's tag
};

// One setting as the table describes it.
struct SettingInfo {
    const char* key;           // the key in settings.ini and the option --key
    const char* variable;      // its VINDARA_* variable, or null
    const char* valueName;     // what the value looks like; null for on/off settings
    const char* help;
};

std::span<const SettingInfo> settingTable();

// A value for a key, and where it came from (for messages).
struct SettingValue {
    std::string key;
    std::string value;
    std::string origin;  // "settings.ini:12", "--scaling", "VINDARA_NET_TAG"
};

// Applies one value; false with a message naming the origin when the key is
// unknown or the value is not one it takes.
bool applySetting(Settings& settings, const SettingValue& value, std::string& error);

// The values of settings.ini text: those before any section header (global)
// and those of the section named `game`, globals first. False with a message
// naming the line when a line cannot be read; other games' sections are
// skipped but still checked for syntax.
bool readSettingsText(std::string_view text, const std::string& fileName, const std::string& game,
                      std::vector<SettingValue>& values, std::string& error);

// $XDG_CONFIG_HOME/vindara/settings.ini, or ~/.config/vindara/settings.ini.
std::string settingsFilePath();

// The values the VINDARA_* variables of the table set.
std::vector<SettingValue> settingsFromEnvironment();

// The whole order: defaults, then the file's values for `game` (a missing
// file is no error), then the environment, then `commandLine`. False with
// the message of the first refusal.
bool resolveSettings(const std::string& game, const std::vector<SettingValue>& commandLine, Settings& settings,
                     std::string& error);

}  // namespace app
