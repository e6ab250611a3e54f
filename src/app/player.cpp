#include "app/player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/input_script.h"
#include "app/message_loop.h"
#include "app/run_watchdog.h"
#include "app/screenshots.h"
#include "audio/cd_audio.h"
#include "audio/music_list.h"
#include "audio/sound_device.h"
#include "audio/sound_system.h"
#include "builtins/file_table.h"
#include "builtins/text_input.h"
#include "builtins/value_state.h"
#include "graphics2d/graphics_system.h"
#include "input/input_system.h"
#include "net/net_system.h"
#include "platform/cpu/foreign_call.h"
#include "platform/os/host_clock.h"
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
    std::vector<std::string> arguments; // passed to the program (S@PARAM)
};

namespace {

constexpr int exitNormal = 0;
constexpr int exitUsage = 1;
constexpr int exitError = 2;

// True when an image was appended to the executable at `path`. Only what
// lies past the executable's own contents is read: the player itself is tens
// of megabytes, and reading all of it was a third of every start.
bool holdsAppendedImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    auto start = std::streamoff(platform::executableContentsEnd(path));
    if (size <= start)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size - start));
    in.seekg(start);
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

// The game, the program's arguments and the settings; an exit status when
// the player must end here (help, version, or a usage mistake).
std::optional<int> Player::chooseGame(int argc, char** argv, Launch& launch)
{
    std::string exe = platform::ownExecutablePath();
    CommandLine line;
    if (!exe.empty() && holdsAppendedImage(exe)) {
        // The game's own executable: every argument is the program's, and
        // the player's settings come from the file and the environment.
        launch.gamePath = exe;
        line.arguments.assign(argv + std::min(argc, 1), argv + argc);
    } else {
        CommandLineOutcome outcome = parseCommandLine({argv + std::min(argc, 1), argv + argc}, line);
        std::fputs(outcome.output.c_str(), stdout);
        std::fputs(outcome.message.c_str(), stderr);
        if (outcome.exitStatus)
            return *outcome.exitStatus;
        std::error_code ec;
        fs::path game = line.game.empty() ? fs::path(bundledDemo(exe)) : fs::absolute(line.game, ec);
        launch.gamePath = ec ? line.game : game.lexically_normal().string();
        if (launch.gamePath.empty()) {
            std::fprintf(stderr, "vindara: no GAME given, and no bundled demo beside the player\n"
                                 "Run with --help for more information.\n");
            return exitUsage;
        }
    }
    launch.arguments = std::move(line.arguments);
    deterministic = line.deterministic;
    if (deterministic)
        platform::useVirtualClock();
    if (!line.frameHashesPath.empty() && !startFrameHashes(line.frameHashesPath))
        return exitUsage;
    if (!line.replayPath.empty())
        config.inputScriptPath = line.replayPath;
    if (!line.recordPath.empty() && !recorder.open(line.recordPath)) {
        std::fprintf(stderr, "vindara: cannot write the recording %s\n", line.recordPath.c_str());
        return exitUsage;
    }
    std::string error;
    if (!resolveSettings(fs::path(launch.gamePath).filename().string(), line.settings, settings, error)) {
        std::fprintf(stderr, "vindara: %s\n", error.c_str());
        return exitUsage;
    }
    config.headless = settings.headless;
    gameFile = fs::path(launch.gamePath).filename().string();
    // Named before the game's folder becomes the current one: the path is the user's.
    if (!settings.screenshotFolder.empty())
        settings.screenshotFolder = fs::absolute(settings.screenshotFolder).string();
    if (!settings.rootFolder.empty()) {
        rootFolder = rootFolderFor(settings.rootFolder, launch.gamePath);
        if (rootFolder.empty()) {
            std::fprintf(stderr, "vindara: --root %s is not a folder that holds the game's folder\n",
                         settings.rootFolder.c_str());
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
    platform::WindowConfig windowConfig;
    windowConfig.headless = config.headless;
    windowConfig.presentation = {settings.scaling, settings.filter, settings.vsync, settings.frameRateCap};
    mainWindow = platform::createSdlWindow(windowConfig);
    if (mainWindow && mainWindow->offscreen() && !config.headless) {
        std::fprintf(stderr, "vindara: no display is available; running without a visible window\n");
        config.headless = true;
    }
    if (!mainWindow && !config.headless) {
        std::fprintf(stderr, "vindara: no display is available; running without a visible window\n");
        config.headless = true;
        windowConfig.headless = true;
        mainWindow = platform::createSdlWindow(windowConfig);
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
    else if (!writePicturePng(state.frames.last(), config.screenshotPath))
        std::fprintf(stderr, "vindara: cannot write the screenshot %s\n", config.screenshotPath.c_str());
}

namespace {
// FNV-1a over the frame's size and its RGBA bytes.
uint64_t pictureHash(const vm::Picture& picture)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    auto mix = [&](uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3ull; };
    for (int v : {picture.width, picture.height})
        for (int shift = 0; shift < 32; shift += 8)
            mix(uint8_t(uint32_t(v) >> shift));
    for (uint8_t byte : picture.rgba)
        mix(byte);
    return hash;
}
}  // namespace

// Opens FILE (made anew) and hashes every presented frame into it; false
// after saying so when it cannot be made.
bool Player::startFrameHashes(const std::string& path)
{
    auto out = std::make_shared<std::ofstream>(path, std::ios::trunc);
    if (!*out) {
        std::fprintf(stderr, "vindara: cannot write the frame hashes to %s\n", path.c_str());
        return false;
    }
    state.frames.setOnPresented([this, out](uint64_t number) {
        vm::Picture picture;
        if (!state.frames.readCurrent(picture))
            return;
        char line[40];
        std::snprintf(line, sizeof line, "%llu %016llx\n", static_cast<unsigned long long>(number),
                      static_cast<unsigned long long>(pictureHash(picture)));
        *out << line << std::flush;
    });
    return true;
}

void Player::takeScreenshot() const
{
    vm::Picture picture;
    if (!state.frames.readCurrent(picture)) {
        std::fprintf(stderr, "vindara: no frame has been presented yet; no screenshot taken\n");
        return;
    }
    std::string folder = screenshotFolder(settings.screenshotFolder);
    std::error_code ec;
    if (folder.empty() || (fs::create_directories(folder, ec), ec)) {
        std::fprintf(stderr, "vindara: cannot make the screenshot folder %s\n", folder.c_str());
        return;
    }
    auto now = std::chrono::system_clock::now();
    int millis = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::string path = screenshotPath(folder, gameFile, std::chrono::system_clock::to_time_t(now), millis);
    if (writePicturePng(picture, path))
        std::fprintf(stderr, "vindara: screenshot written to %s\n", path.c_str());
    else
        std::fprintf(stderr, "vindara: cannot write the screenshot %s\n", path.c_str());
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
            std::fprintf(stderr, "vindara: %s: %s\n", config.inputScriptPath.c_str(), error.c_str());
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
    // A deterministic run hears through the null sink, which follows its clock.
    auto sound = std::make_shared<audio::SoundDevice>(config.headless || deterministic, config.audioCapturePath);
    subsystems.add(std::make_unique<audio::MusicList>(handles, sound, state.gameFolder, paths.get()));
    subsystems.add(net::createNetSystem(handles, settings.netTimeoutMs, settings.netTag));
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
