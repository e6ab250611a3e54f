/*
 * Gathers the environment variables that steer a test run into one HeadlessConfig. A variable that
 * is unset or cannot be read as a number leaves its field at the default.
 */
#include "app/headless.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace app {

namespace {
// getenv returns null for an unset name, which a std::string cannot be built from; unset and empty
// thus look the same.
std::string envText(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

HeadlessConfig readHeadlessConfig()
{
    HeadlessConfig c;
    c.headless = envText("VINDARA_HEADLESS") == "1";
    c.messageBoxLog = envText("VINDARA_MSGBOX_LOG");
    std::stringstream answers(envText("VINDARA_MSGBOX_ANSWERS"));
    for (std::string item; std::getline(answers, item, ',');) {
        char* end = nullptr;
        long v = std::strtol(item.c_str(), &end, 10);
        // Items without a leading number are skipped: 1,,x,2 gives 1 and 2.
        if (end != item.c_str())
            c.answers.push_back(int(v));
    }
    std::string frames = envText("VINDARA_MAX_FRAMES");
    if (!frames.empty()) {
        char* end = nullptr;
        long long v = std::strtoll(frames.c_str(), &end, 10);
        // 0 is accepted; abc or -5 leaves the limit off.
        if (end != frames.c_str() && v >= 0)
            c.maxFrames = v;
    }
    c.screenshotPath = envText("VINDARA_SCREENSHOT");
    c.inputScriptPath = envText("VINDARA_INPUT_SCRIPT");
    // The player enters the game's folder before the capture starts: a
    // relative name means the folder the player was started in.
    c.audioCapturePath = envText("VINDARA_AUDIO_CAPTURE");
    if (!c.audioCapturePath.empty())
        c.audioCapturePath = std::filesystem::absolute(c.audioCapturePath).string();
    return c;
}

}  // namespace app
