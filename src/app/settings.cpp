/*
 * Turns text from the settings file, the environment and the command line into typed fields of one
 * Settings record. Each source yields a list of key, value and origin; resolveSettings joins the
 * lists from weakest to strongest and applies them in turn, so the last value for a key wins.
 * applySetting is the one gate: it looks the key up in the table, lets applyKnown parse the value,
 * and words the refusal. Lines of the file pass that gate twice, first against a throwaway record
 * while the file is read, then for real.
 */
#include "app/settings.h"

#include <ini.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/os/process.h"

namespace app {

namespace {

// A key must be listed here to be accepted. A null value name marks an on/off setting, which
// settingsFromEnvironment relies on when it reduces a variable to 1 or 0.
constexpr SettingInfo table[] = {
    {"root", nullptr, "DIR",
     "let the program's \"..\" names reach up to DIR, a folder holding the game's folder"},
    {"headless", "VINDARA_HEADLESS", nullptr, "no visible window, no audio device, no blocking message box"},
    {"scaling", nullptr, "fit|integer|stretch", "how the frame fills a larger window (fit)"},
    {"filter", nullptr, "nearest|linear", "how scaled pixels are blended (linear)"},
    {"vsync", nullptr, nullptr, "present frames in step with the display (off)"},
    {"fps-cap", nullptr, "N", "present at most N frames a second, 0 for no cap (0)"},
    {"screenshot-folder", nullptr, "DIR", "where Alt+S writes screenshots ($XDG_PICTURES_DIR/Vindara)"},
    {"net-timeout-ms", "VINDARA_NET_TIMEOUT_MS", "MS", "each network wait, in milliseconds (60000)"},
    {"net-tag", "VINDARA_NET_TAG", "HHHHHHHH", "the connection hello's tag, 8 hex digits in wire order (56584E31)"},
};

// A value of 70 bytes shows its first 64, then "..." inside the closing quote.
std::string quoted(std::string_view text)
{
    // Values come from the user's own files and shell: quoted whole, but
    // cut so that a stray binary file does not fill the terminal.
    constexpr size_t longest = 64;
    std::string shown(text.substr(0, longest));
    return "'" + shown + (text.size() > longest ? "...'" : "'");
}

// The match is exact and case matters, so "Fit" is refused where "fit" is taken. `out` keeps its
// value when nothing matches.
template <typename Enum, size_t N>
bool parseChoice(std::string_view text, const std::pair<const char*, Enum> (&choices)[N], Enum& out)
{
    for (const auto& [name, value] : choices)
        if (text == name) {
            out = value;
            return true;
        }
    return false;
}

bool parseSwitch(std::string_view text, bool& out)
{
    static constexpr std::pair<const char*, bool> switches[] = {
        {"on", true}, {"yes", true}, {"true", true}, {"1", true},
        {"off", false}, {"no", false}, {"false", false}, {"0", false},
    };
    return parseChoice(text, switches, out);
}

// The whole text must be a decimal number: "60" passes, while "60x", "-1", " 60" and the empty
// text are refused. A number too large for 32 bits comes back as an error from from_chars, so it
// cannot wrap round to something within `limit`.
bool parseCount(std::string_view text, uint32_t limit, uint32_t& out)
{
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > limit)
        return false;
    out = value;
    return true;
}

// The value's meaning for one key; the text after "KEY: 'VALUE' " when it
// is refused.
const char* applyKnown(Settings& s, std::string_view key, std::string_view v)
{
    static constexpr std::pair<const char*, Scaling> scalings[] = {
        {"fit", Scaling::Fit}, {"integer", Scaling::Integer}, {"stretch", Scaling::Stretch}};
    static constexpr std::pair<const char*, ScaleFilter> filters[] = {
        {"nearest", ScaleFilter::Nearest}, {"linear", ScaleFilter::Linear}};
    // Each key of the table needs a branch below: one without would fall through to the final
    // return and be accepted with no effect.
    uint32_t count = 0;
    if (key == "root") {
        if (v.empty())
            return "is not a folder name";
        s.rootFolder = v;
    } else if (key == "headless") {
        if (!parseSwitch(v, s.headless))
            return "is not on or off";
    } else if (key == "scaling") {
        if (!parseChoice(v, scalings, s.scaling))
            return "is not one of fit, integer, stretch";
    } else if (key == "filter") {
        if (!parseChoice(v, filters, s.filter))
            return "is not one of nearest, linear";
    } else if (key == "vsync") {
        if (!parseSwitch(v, s.vsync))
            return "is not on or off";
    } else if (key == "fps-cap") {
        if (!parseCount(v, 1000, count))
            return "is not a number of frames from 0 to 1000";
        s.frameRateCap = int(count);
    } else if (key == "screenshot-folder") {
        if (v.empty())
            return "is not a folder name";
        s.screenshotFolder = v;
    } else if (key == "net-timeout-ms") {
        // The limit is the largest signed 32-bit number.
        if (!parseCount(v, 0x7FFFFFFF, count))
            return "is not a number of milliseconds from 0 to 2147483647";
        s.netTimeoutMs = count;
    } else if (key == "net-tag") {
        std::optional<net::HelloTag> tag = net::parseHelloTag(v);
        if (!tag)
            return "is not 8 hex digits";
        s.netTag = *tag;
    }
    return nullptr;
}

struct FileReading {
    const std::string* game;
    std::vector<SettingValue>* values;
    std::string problem;  // why the handler refused its line
};

// Called by the ini parser for each KEY = VALUE line; returning 0 marks the line as an error,
// anything else accepts it.
int takeFileEntry(void* user, const char* section, const char* name, const char* value)
{
    auto& reading = *static_cast<FileReading*>(user);
    // Every section is checked, so a mistake shows before the game it is for
    // is started; only the global part and the game's own section count.
    SettingValue entry{name, value, "settings.ini"};
    // The value is tried on a record that is then thrown away; the real one is filled later, once
    // the stronger sources are known.
    Settings scratch;
    if (!applySetting(scratch, entry, reading.problem))
        return 0;
    // The parser passes an empty section name for lines above the first header. Those and the
    // game's own are kept in file order, which puts the global ones first and lets the game's
    // override them.
    if (section[0] == '\0' || section == *reading.game)
        reading.values->push_back(std::move(entry));
    return 1;
}

}  // namespace

std::span<const SettingInfo> settingTable() { return table; }

bool applySetting(Settings& settings, const SettingValue& value, std::string& error)
{
    bool known = std::any_of(std::begin(table), std::end(table),
                             [&](const SettingInfo& info) { return value.key == info.key; });
    if (!known) {
        error = value.origin + ": unknown setting " + quoted(value.key);
        return false;
    }
    if (const char* refusal = applyKnown(settings, value.key, value.value)) {
        error = value.origin + ": " + value.key + ": " + quoted(value.value) + " " + refusal;
        return false;
    }
    return true;
}

bool readSettingsText(std::string_view text, const std::string& fileName, const std::string& game,
                      std::vector<SettingValue>& values, std::string& error)
{
    // Gathered apart from `values`, so a refused file adds nothing to the caller's list.
    std::vector<SettingValue> read;
    FileReading reading{&game, &read, {}};
    // The parser needs a terminating null, which a string_view does not promise.
    std::string copy(text);
    int line = ini_parse_string(copy.c_str(), takeFileEntry, &reading);
    if (line != 0) {
        error = fileName + ":" + std::to_string(line) + ": ";
        // An empty problem means the parser itself could not read the line. Otherwise the message
        // begins with the entry's provisional origin, "settings.ini: ", which is cut off because
        // the file name and line number already stand in front.
        error += reading.problem.empty() ? "not a [section], KEY = VALUE or comment line"
                                         : reading.problem.substr(reading.problem.find(": ") + 2);
        return false;
    }
    // A refusal after this point names the real path instead of the provisional origin.
    for (SettingValue& v : read)
        v.origin = fileName;
    values.insert(values.end(), read.begin(), read.end());
    return true;
}

std::string settingsFilePath()
{
    std::string config = platform::userConfigFolder();
    return config.empty() ? std::string() : config + "/vindara/settings.ini";
}

std::vector<SettingValue> settingsFromEnvironment()
{
    std::vector<SettingValue> values;
    for (const SettingInfo& info : table) {
        const char* text = info.variable != nullptr ? std::getenv(info.variable) : nullptr;
        // A variable set to nothing counts as not set, so it does not override the file.
        if (text == nullptr || text[0] == '\0')
            continue;
        std::string value = text;
        // The test contract has always read anything but 1 as "no".
        if (info.valueName == nullptr && value != "1")
            value = "0";
        values.push_back({info.key, value, info.variable});
    }
    return values;
}

bool resolveSettings(const std::string& game, const std::vector<SettingValue>& commandLine, Settings& settings,
                     std::string& error)
{
    std::vector<SettingValue> values;
    std::string path = settingsFilePath();
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened is passed over, as is the empty path that settingsFilePath
    // gives when no configuration folder is known.
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        if (!readSettingsText(text.str(), path, game, values, error))
            return false;
    }
    std::vector<SettingValue> environment = settingsFromEnvironment();
    values.insert(values.end(), environment.begin(), environment.end());
    values.insert(values.end(), commandLine.begin(), commandLine.end());
    // With fps-cap 60 in the global part, 30 in the game's section and 144 on the command line,
    // the field becomes 60, then 30, then 144. A refusal stops here and leaves the values before
    // it applied.
    for (const SettingValue& v : values)
        if (!applySetting(settings, v, error))
            return false;
    return true;
}

}  // namespace app
