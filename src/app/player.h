// One run of the player: everything it owns, made in start-up order and
// destroyed in the reverse, and the steps from the command line to the end of
// the message loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/input_recording.h"
#include "app/settings.h"
#include "platform/cpu/guest_memory.h"
#include "platform/cpu/native_engine.h"
#include "platform/os/program_paths.h"
#include "platform/window/window.h"
#include "vm/handle_table.h"
#include "vm/message_boxes.h"
#include "vm/run_state.h"
#include "vm/subsystem.h"
#include "vm/turn_watch.h"
#include "vm/vm_context.h"

namespace app {

class RunWatchdog;

// Members are declared in the order they are made: each may use those above
// it, and the ones below go first. Tests make a Player, fill in what they
// need (a fake window, a memory, the command rows) and call the steps.
class Player {
public:
    Player();
    // Ends the program if it still runs, stops the watchdog and gives the
    // stop signals back; the members then go in reverse order.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Runs the player with the process's arguments; returns the exit status:
    // 0 when the program ended normally or the window was closed, 2 when an
    // error ended it, 1 for a usage mistake.
    int run(int argc, char** argv);

    // A VM over this run's state, memory, engine, boxes and window, with the
    // player's command handlers; replaces any earlier VM.
    void makeVm();
    // Makes every subsystem, in their fixed order; one that cannot be made
    // is left absent. Names resolve through `paths`, made here when missing.
    void createSubsystems();
    // The one teardown of a program: the last presented frame is read back,
    // then the VM and the subsystems (in creation order) are destroyed.
    // Nothing happens when called again.
    void endProgram();
    // Stores the window's client area and lets the drawing area follow it.
    void updateClientRect();
    // Alt+S: the frame presented last as a PNG file in the screenshot
    // folder; says on standard error where, or why not.
    void takeScreenshot() const;

    HeadlessConfig config;
    Settings settings;  // the player's own, from the command line, settings.ini and the environment
    vm::RunState state;
    vm::HandleTable handles;  // every handle a program holds, of every kind
    vm::TurnWatch turnWatch;  // where the window's thread is, for the watchdog
    // The folder the program's names cannot leave: empty for the game folder,
    // or a folder above it the user named (absolute, without symbolic links).
    std::string rootFolder;
    std::string gameFile;  // the game file's name (screenshots are named by it)
    bool deterministic = false;  // the clock moves by presented frames and loop turns alone
    InputRecorder recorder;      // --record: open while the run records
    int exitStatus = 0;  // 2 once an error has ended the program
    // The run's one view of program file names, shared by every subsystem
    // that opens files.
    std::unique_ptr<platform::ProgramPaths> paths;
    std::unique_ptr<platform::Window> mainWindow;  // the window the player made
    platform::Window* window = nullptr;            // mainWindow, or a test's own
    std::unique_ptr<vm::MessageBoxes> boxes;
    std::unique_ptr<platform::GuestMemory> memory;
    std::unique_ptr<platform::NativeEngine> engine;
    vm::Subsystems subsystems;
    std::unique_ptr<vm::VmContext> vm;
    std::unique_ptr<RunWatchdog> watchdog;  // declared last: it stops first

    // The game and arguments the command line names (defined with the steps).
    struct Launch;

private:
    std::optional<int> chooseGame(int argc, char** argv, Launch& launch);
    bool openWindow();
    bool prepareMemory();
    std::optional<int> loadProgram(const std::string& gamePath);
    void enterGameFolder(const std::string& gamePath);
    void startProgram();
    void writeScreenshot() const;
    bool startFrameHashes(const std::string& path);

    bool stopSignalsCaught_ = false;
};

// Runs one Player with the process's arguments (see Player::run).
int runPlayer(int argc, char** argv);

}  // namespace app
