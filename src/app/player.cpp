#include "app/player.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_handlers.h"
#include "app/input_script.h"
#include "app/message_loop.h"
#include "app/run_watchdog.h"
#include "audio/cd_audio.h"
#include "audio/music_list.h"
#include "audio/sound_device.h"
#include "audio/sound_system.h"
#include "builtins/file_table.h"
#include "builtins/text_input.h"
#include "builtins/value_state.h"
#include "formats/image_codec.h"
#include "graphics2d/graphics_system.h"
#include "input/input_system.h"
#include "net/net_system.h"
#include "platform/cpu/foreign_call.h"
#include "platform/os/host_files.h"
#include "platform/os/named_lock.h"
#include "platform/os/process.h"
#include "platform/os/stop_signals.h"
#include "platform/os/text_codec.h"
#include "scene3d/scene.h"
#include "vm/error_table.h"
#include "vm/program_image.h"
#include "vm/program_loader.h"
#include "vm/vm_context.h"

namespace app {

namespace fs = std::filesystem;

struct Player::Launch {
    std::string gamePath;               // UTF-8, absolute
    std::string rootFolder;             // --root as given; empty: the game folder
    std::vector<std::string> arguments; // passed to the program (S@PARAM)
};

namespace {

constexpr int exitNormal = 0;
constexpr int exitUsage = 1;
constexpr int exitError = 2;

bool holdsImage(const std::string& path)
{
    // One read: the player itself is tens of megabytes, and a character-wise
    // read of it cost a second of every start on a busy machine.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size <= 0)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return vm::findMagic(bytes).has_value();
}

// The bundled demo: beside the player in a build tree, or in its share folder.
std::string bundledDemo(const std::string& exe)
{
    fs::path dir = fs::path(exe).parent_path();
    for (const fs::path& candidate : {dir / "examples" / "demo.vxi", dir / ".." / "share" / "vindara" / "demo.vxi"})
        if (fs::exists(candidate))
            return fs::canonical(candidate).string();
    return {};
}

// Windows programs receive one command-line string; arguments with blanks
// are quoted as a shell on that system would have passed them.
std::string joinCommandLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty())
            line += ' ';
        line += a.find_first_of(" \t") != std::string::npos ? "\"" + a + "\"" : a;
    }
    return line;
}

void printUsage()
{
    std::fprintf(stderr,
                 "usage: vindara [OPTIONS] [GAME [ARGS...]]\n"
                 "  GAME  a file holding a program image (a bare image, or a game built for the player)\n"
                 "  with no GAME the bundled demo runs\n"
                 "options (before GAME; everything after it is the program's):\n"
                 "  --root DIR  let the program's \"..\" names reach up to DIR, a folder holding the\n"
                 "              game's folder (by default they stop at the game's folder)\n"
                 "  --          ends the options (for a GAME whose name starts with '-')\n");
}

bool writePng(const vm::Picture& picture, const std::string& path)
{
    formats::PixelImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.argb.reserve(picture.rgba.size() / 4);
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        image.argb.push_back(uint32_t(picture.rgba[i + 3]) << 24 | uint32_t(picture.rgba[i]) << 16 |
                             uint32_t(picture.rgba[i + 1]) << 8 | picture.rgba[i + 2]);
    std::optional<std::vector<uint8_t>> png = formats::encodeImageFile(image, formats::ImageFileFormat::Png);
    if (!png)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return bool(out.flush());
}

Player::Launch chooseLaunch(int argc, char** argv, const std::string& exe, bool& usage)
{
    Player::Launch launch;
    usage = false;
    if (!exe.empty() && holdsImage(exe)) {
        launch.gamePath = exe;
        for (int i = 1; i < argc; ++i)
            launch.arguments.push_back(argv[i]);
        return launch;
    }
    int at = 1;
    for (; at < argc; ++at) {
        std::string_view option = argv[at];
        if (option == "--") {
            ++at;
            break;
        }
        if (option == "--root" && at + 1 < argc && argv[at + 1][0] != '\0') {
            launch.rootFolder = argv[++at];
        } else if (option.starts_with("--root=") && option.size() > 7) {
            launch.rootFolder = option.substr(7);
        } else if (option.size() > 1 && option[0] == '-') {
            if (option != "--help" && option != "-h")
                std::fprintf(stderr, "vindara: unknown option or missing value: %s\n", argv[at]);
            usage = true;
            return launch;
        } else {
            break;
        }
    }
    if (at < argc) {
        std::error_code ec;
        fs::path game = fs::absolute(argv[at], ec);
        launch.gamePath = ec ? argv[at] : game.lexically_normal().string();
        for (int i = at + 1; i < argc; ++i)
            launch.arguments.push_back(argv[i]);
        return launch;
    }
    launch.gamePath = bundledDemo(exe);
    if (launch.gamePath.empty())
        usage = true;
    return launch;
}

// The root folder a --root value names: absolute, without symbolic links, and
// holding the game's folder; empty when it is none of these.
std::string rootFolderFor(const std::string& given, const std::string& gamePath)
{
    std::error_code ec;
    fs::path root = fs::canonical(given, ec);
    if (ec || !fs::is_directory(root, ec))
        return {};
    fs::path game = fs::canonical(fs::path(gamePath).parent_path(), ec);
    if (ec)
        return root.string();  // no game folder: loading the game says so
    auto [r, g] = std::mismatch(root.begin(), root.end(), game.begin(), game.end());
    return r == root.end() ? root.string() : std::string();
}

}  // namespace

Player::Player() = default;

Player::~Player()
{
    watchdog.reset();
    endProgram();
    if (stopSignalsCaught_)
        platform::releaseStopSignals();
}

// The game and the program's arguments; an exit status when the player
// must end here (a usage mistake).
std::optional<int> Player::chooseGame(int argc, char** argv, Launch& launch)
{
    std::string exe = platform::ownExecutablePath();
    bool usage;
    launch = chooseLaunch(argc, argv, exe, usage);
    if (usage) {
        printUsage();
        return exitUsage;
    }
    if (!launch.rootFolder.empty()) {
        rootFolder = rootFolderFor(launch.rootFolder, launch.gamePath);
        if (rootFolder.empty()) {
            std::fprintf(stderr, "vindara: --root %s is not a folder that holds the game's folder\n",
                         launch.rootFolder.c_str());
            return exitUsage;
        }
    }
    state.exitKey = 27;
    vm::buildCommandRows(state.commandRows);
    state.commandLine = platform::utf8ToSjis(joinCommandLine(launch.arguments));
    return std::nullopt;
}

// The main window (offscreen when there is no display), the message boxes
// over it and the watchdog; false when no window can be made at all.
bool Player::openWindow()
{
    // Taken before the window toolkit starts, which then leaves them alone.
    platform::catchStopSignals();
    stopSignalsCaught_ = true;
    mainWindow = platform::createSdlWindow({config.headless});
    if (mainWindow && mainWindow->offscreen() && !config.headless) {
        std::fprintf(stderr, "vindara: no display is available; running without a visible window\n");
        config.headless = true;
    }
    if (!mainWindow && !config.headless) {
        std::fprintf(stderr, "vindara: no display is available; running without a visible window\n");
        config.headless = true;
        mainWindow = platform::createSdlWindow({true});
    }
    if (!mainWindow) {
        std::fprintf(stderr, "vindara: cannot create the main window\n");
        return false;
    }
    window = mainWindow.get();
    boxes = std::make_unique<vm::MessageBoxes>(config, window);
    watchdog = std::make_unique<RunWatchdog>(*this);
    return true;
}

// The guest address space and the native engine; false (after saying so)
// when the space cannot be reserved.
bool Player::prepareMemory()
{
    memory = std::make_unique<platform::GuestMemory>();
    if (!memory->valid()) {
        vm::reportPlayerMessage(*boxes, "The player cannot reserve memory for the program.");
        return false;
    }
    // Before the engine: the translator's fault handler then comes first.
    platform::prepareForeignCalls();
    engine = platform::createNativeEngine(*memory);
    return true;
}

// Reads the game's file into guest memory; an exit status when the run ends
// here (the file cannot be read, or a second copy of a single-instance game).
std::optional<int> Player::loadProgram(const std::string& gamePath)
{
    std::string sjisPath = platform::utf8ToSjis(gamePath);
    switch (vm::loadProgramFile(gamePath, *memory, state.programFile)) {
    case vm::LoadStatus::Loaded: break;
    case vm::LoadStatus::OpenFailed:
        vm::reportLoaderError(*boxes, vm::ErrorCode::ProgramOpenFailed, sjisPath.c_str(), 0);
        return exitError;
    case vm::LoadStatus::Empty: vm::reportLoaderError(*boxes, vm::ErrorCode::ProgramEmpty, nullptr, 0); return exitError;
    case vm::LoadStatus::ReadFailed:
        vm::reportLoaderError(*boxes, vm::ErrorCode::ProgramReadFailed, sjisPath.c_str(), 0);
        return exitError;
    case vm::LoadStatus::NoMemory: return exitError;
    case vm::LoadStatus::NoMagic:
        vm::reportPlayerMessage(*boxes, "This file holds no program image the player can run:\n" + gamePath);
        return exitError;
    }
    if (vm::instanceMode(state.programFile, *memory) == vm::instanceModeSingle) {
        state.singleInstance = true;
        // A second copy of the same file ends at once, without a message.
        if (platform::claimNamedLock("instance:" + gamePath) != platform::LockResult::Claimed)
            return exitNormal;
    }
    return std::nullopt;
}

void Player::enterGameFolder(const std::string& gamePath)
{
    state.gameFolder = fs::path(gamePath).parent_path().string();
    if (!state.gameFolder.empty() && !platform::enterHostFolder(state.gameFolder))
        std::fprintf(stderr, "vindara: cannot enter the game's folder %s\n", state.gameFolder.c_str());
    updateClientRect();
}

void Player::startProgram()
{
    makeVm();
    createSubsystems();
    const vm::ProgramFile& file = state.programFile;
    vm->install(file.buffer + file.imageOffset, file.size - file.imageOffset);
}

void Player::writeScreenshot() const
{
    if (config.screenshotPath.empty())
        return;
    if (!state.frames.captured())
        std::fprintf(stderr, "vindara: no frame was presented; no screenshot written\n");
    else if (!writePng(state.frames.last(), config.screenshotPath))
        std::fprintf(stderr, "vindara: cannot write the screenshot %s\n", config.screenshotPath.c_str());
}

int Player::run(int argc, char** argv)
{
    config = readHeadlessConfig();
    Launch launch;
    if (std::optional<int> status = chooseGame(argc, argv, launch))
        return *status;
    // Read before the game folder becomes the current one: the path is the user's.
    InputScript script;
    if (!config.inputScriptPath.empty()) {
        std::string error;
        if (!script.load(config.inputScriptPath, error)) {
            std::fprintf(stderr, "vindara: VINDARA_INPUT_SCRIPT: %s\n", error.c_str());
            return exitError;
        }
    }
    if (!openWindow() || !prepareMemory())
        return exitError;
    if (std::optional<int> status = loadProgram(launch.gamePath))
        return *status;
    enterGameFolder(launch.gamePath);
    startProgram();
    runMessageLoop(*this, config.inputScriptPath.empty() ? nullptr : &script);
    writeScreenshot();
    return exitStatus;
}

void Player::makeVm()
{
    vm::VmParts parts;
    parts.handlers = commandHandlers();
    parts.state = &state;
    parts.memory = memory.get();
    parts.engine = engine.get();
    parts.turnWatch = &turnWatch;
    parts.boxes = boxes.get();
    parts.window = window;
    parts.subsystems = &subsystems;
    vm.reset();
    vm = std::make_unique<vm::VmContext>(parts);
}

void Player::createSubsystems()
{
    if (!paths) {
        // Drive C: and the current folder are the folder the player made
        // current at start-up (the game's); the root folder is the user's
        // setting, or that folder.
        std::string folder = platform::currentHostFolder();
        if (folder.empty())
            folder = state.gameFolder.empty() ? "/" : state.gameFolder;
        paths = std::make_unique<platform::ProgramPaths>(folder, folder, rootFolder);
    }
    auto* graphics = subsystems.add(
        std::make_unique<graphics2d::GraphicsSystem>(handles, state.frames, window, paths.get()));
    if (graphics != nullptr)
        graphics->scene = scene3d::createScene(handles);
    subsystems.add(std::make_unique<builtins::FileTable>(handles, *paths));
    subsystems.add(builtins::createValueState(config.headless));
    subsystems.add(std::make_unique<input::InputSystem>());
    // Music, CD audio and wave sounds share one output, which closes with
    // the last of them.
    auto sound = std::make_shared<audio::SoundDevice>(config.headless, config.audioCapturePath);
    subsystems.add(std::make_unique<audio::MusicList>(handles, sound, state.gameFolder, paths.get()));
    subsystems.add(net::createNetSystem(handles));
    subsystems.add(std::make_unique<audio::CdAudioDevice>(sound, state.gameFolder));
    subsystems.add(std::make_unique<audio::SoundSystem>(handles, sound, paths.get()));
    subsystems.add(std::make_unique<builtins::TextInputState>(window != nullptr ? window->inputMethod() : nullptr));
}

void Player::endProgram()
{
    state.frames.captureLast();
    vm.reset();
    subsystems.clear();
}

void Player::updateClientRect()
{
    if (window != nullptr)
        state.clientScreenRect = window->clientScreenRect();
    // The drawing area's size follows the client area (mouse coordinates and
    // the presented frame's scale read it).
    if (auto* graphics = subsystems.find<graphics2d::GraphicsSystem>())
        graphics2d::updateDrawingArea(*graphics);
}

int runPlayer(int argc, char** argv)
{
    Player player;
    return player.run(argc, argv);
}

}  // namespace app
