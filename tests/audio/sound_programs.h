// Whole programs that make sounds, run headless through the player with the
// audio capture on, and small helpers to write their source.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio_analysis.h"
#include "support/test_support.h"

namespace audiotest {

// vxasm lines that store words into frame slots, then go on.
inline std::string setSlots(const std::vector<std::pair<int, uint32_t>>& values)
{
    static int label = 0;
    std::string name = "set_" + std::to_string(label++);
    std::string s = "native\n";
    for (auto [slot, value] : values)
        s += "  mov dword ptr [ebx+" + std::to_string(slot * 4) + "], " + std::to_string(value) + "\n";
    return s + "  vmgoto " + name + "\nendnative\n" + name + ":\n";
}

inline uint32_t floatWord(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Compare mode runs every native chunk on both engines and compares their
// memory, which stretches the time between a program's commands far beyond
// what tests timed against the real-time sink allow; the chunks of these
// programs are plain slot moves, checked by every other run.
inline bool timedAgainstTheSink()
{
    const char* engine = std::getenv("VINDARA_NATIVE_ENGINE");
    return engine == nullptr || std::strcmp(engine, "compare") != 0;
}

inline std::string sleepMs(int ms) { return setSlots({{59, uint32_t(ms)}}) + "command S@SLEEP 0 59\n"; }

struct SoundRun {
    std::unique_ptr<testsupport::ProgramRun> program;
    Capture capture;
    std::vector<std::string> boxes;
    int exitCode() const { return program->run.result.exitCode; }
    const std::string& err() const { return program->run.result.err; }
};

// Assembles `body` as the main function (frame of 60 slots, `constants`
// as .const lines), writes `files` beside the game, runs it and reads the capture.
inline SoundRun runSound(const std::string& body, const std::map<std::string, std::string>& files = {},
                         const std::string& constants = "", std::map<std::string, std::string> env = {})
{
    auto captureDir = std::make_shared<testsupport::TempDir>();
    std::string capturePath = (*captureDir / "capture.wav").string();
    env["VINDARA_AUDIO_CAPTURE"] = capturePath;
    std::string source = ".func main frame=60\n" + constants + body + "return\n";
    SoundRun r;
    r.program = testsupport::runSource(source, env, [&](const testsupport::TempDir& dir) {
        for (const auto& [name, bytes] : files) {
            std::filesystem::create_directories((dir / name).parent_path());
            testsupport::writeFile(dir / name, bytes);
        }
    });
    r.capture = readCapture(capturePath);
    r.boxes = testsupport::boxTexts(r.program->run);
    return r;
}

inline std::string fixtureBytes(const std::string& name)
{
    return testsupport::readFile(std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/audio/" + name);
}

}  // namespace audiotest
