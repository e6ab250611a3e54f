// Helpers shared by the test programs: temporary folders, running the built
// tools and the player headless, reading what a run left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system temp dir, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

struct RunResult {
    int exitCode = -1;   // -1 when the process did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

// A program started in the background with extra environment variables.
// Its output is read by finish: one that writes more than a pipe holds
// before then waits.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 const std::filesystem::path& workDir = {});
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void sendSignal(int signal);
    // Collects its output until it exits; after `timeoutSeconds` it is killed
    // and exitCode is -1.
    RunResult finish(double timeoutSeconds);

private:
    int pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
};

// Runs a program with arguments and extra environment variables; waits at
// most `timeoutSeconds` (then kills it and reports exitCode -1).
RunResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     int timeoutSeconds = 60, const std::filesystem::path& workDir = {});

// Assembles `source` (vxasm text) into `output`; fails the test on error.
// Returns vxasm's result so that tests of assembler errors can look at it.
RunResult assemble(const std::string& source, const std::filesystem::path& output,
                   const std::vector<std::string>& extraArgs = {});

// Runs the player headless on a game file; message boxes are logged to
// `<dir>/boxes.jsonl` and answered from `answers`.
struct PlayerRun {
    RunResult result;
    std::vector<std::string> boxes;  // one JSON line per message box
};
PlayerRun runPlayer(const std::filesystem::path& game, const std::vector<std::string>& args = {},
                    const std::map<std::string, std::string>& env = {}, int timeoutSeconds = 60);
// Starts the player as runPlayer does and returns at once; the boxes are
// in `<dir>/boxes.jsonl` (read them with readBoxes).
std::unique_ptr<ChildProcess> startPlayer(const std::filesystem::path& game,
                                          const std::map<std::string, std::string>& env = {});
std::vector<std::string> readBoxes(const std::filesystem::path& game);

// A program assembled in a fresh folder and run headless.
struct ProgramRun {
    TempDir dir;
    PlayerRun run;
};
// `prepare` runs after assembling, before the player starts (to add files).
std::unique_ptr<ProgramRun> runSource(const std::string& source, const std::map<std::string, std::string>& env = {},
                                      const std::function<void(const TempDir&)>& prepare = nullptr,
                                      const std::vector<std::string>& args = {});

// As runSource, with `inputScript` written beside the game and given to the
// player as its VINDARA_INPUT_SCRIPT.
std::unique_ptr<ProgramRun> runSourceWithInput(const std::string& source, const std::string& inputScript,
                                               std::map<std::string, std::string> env = {});

// The lines of `text`, without their line ends.
std::vector<std::string> textLines(const std::string& text);

// The "text" fields of the logged boxes, JSON escapes undone.
std::string boxField(const std::string& json, const std::string& key);
std::vector<std::string> boxTexts(const PlayerRun& run);

// The opening most drawing programs share: the main function of 60 slots,
// its `declarations` (.const lines first, then any .set lines), G@SETUP's
// arguments in slots 10..14 for a windowed width x height display of 32 bits,
// drawn without shader effects unless effectsSwitch is 0, the `beforeSetup`
// lines, and G@SETUP storing the screen image's handle in `screenSlot`.
struct DisplayPrologue {
    std::string declarations{};
    std::string beforeSetup{};
    int width = 160, height = 120;
    int effectsSwitch = 1;  // G@SETUP's last argument
    int screenSlot = 22;
    bool setUp = true;      // false leaves G@SETUP itself to the program
};
std::string displayPrologue(const DisplayPrologue& prologue = {});

// A program that flips frames until I@KEYBTN sees Space, then shows in a box
// how many frames it had presented.
std::string framesUntilSpaceProgram();

// vxasm lines that show slot N as a decimal number in a box (use slots 40, 41).
std::string showSlot(int slot);

}  // namespace testsupport
