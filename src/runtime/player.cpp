/*
 * Takes a run from the command line to the exit status. The arguments decide which file to play
 * and how far up its names may reach; then the window, guest memory, engine, program, virtual
 * machine and subsystems are set up in that order, and the message loop takes over. The Runtime
 * object carries what they share. A failure on the way returns a status at once and leaves the
 * clean-up to destructors; after the loop the parts are released by hand, users before what they
 * use.
 */
#include "runtime/player.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/image_codec.h"
#include "platform/cpu/foreign_call.h"
#include "platform/os/host_files.h"
#include "platform/os/named_lock.h"
#include "platform/os/process.h"
#include "platform/os/stop_signals.h"
#include "platform/os/text_codec.h"
#include "runtime/error_table.h"
#include "runtime/input_script.h"
#include "runtime/message_loop.h"
#include "runtime/program_image.h"
#include "runtime/program_loader.h"
#include "runtime/run_watchdog.h"
#include "runtime/runtime.h"
#include "runtime/subsystems.h"
#include "runtime/vm_context.h"

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr int exitNormal = 0;
constexpr int exitUsage = 1;
constexpr int exitError = 2;

struct Launch {
    std::string gamePath;               // UTF-8, absolute
    std::string rootFolder;             // --root as given; empty: the game folder
    std::vector<std::string> arguments; // passed to the program (S@PARAM)
};

// Tells whether a file has a program image in it, which chooseLaunch asks of the player's own
// executable. A file that is missing, unreadable or empty counts as holding none.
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
    // A short read leaves zero bytes at the tail; cutting to what arrived keeps them out of the
    // search.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return findMagic(bytes).has_value();
}

// The bundled demo: beside the player in a build tree, or in its share folder.
std::string bundledDemo(const std::string& exe)
{
    // The build tree's copy is tried first. An empty result means that neither exists, which
    // chooseLaunch turns into a request for the usage text.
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
        // Only a blank or a tab brings quotes: the two arguments my save and 2 give "my save" 2.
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

bool writeScreenshot(const Picture& picture, const std::string& path)
{
    formats::PixelImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.argb.reserve(picture.rgba.size() / 4);
    // Four bytes R, G, B, A become one word with alpha on top: 11 22 33 FF gives FF112233. The
    // bytes are widened before the shift, since an alpha of 128 or more moved up by 24 bits does
    // not fit an int.
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        image.argb.push_back(uint32_t(picture.rgba[i + 3]) << 24 | uint32_t(picture.rgba[i]) << 16 |
                             uint32_t(picture.rgba[i + 1]) << 8 | picture.rgba[i + 2]);
    std::optional<std::vector<uint8_t>> png = formats::encodeImageFile(image, formats::ImageFileFormat::Png);
    if (!png)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // Flushing here brings a failed open or write into the result; the destructor would swallow
    // it.
    return bool(out.flush());
}

// Decides what to run: an image inside the executable comes first, then a file named on the
// command line, then the demo. With --root /g game.vxi -x the loop stops at index 3: the root is
// /g, the game is game.vxi made absolute, and -x goes to the program. When usage comes back true,
// the rest of the result is not to be used.
Launch chooseLaunch(int argc, char** argv, const std::string& exe, bool& usage)
{
    Launch launch;
    usage = false;
    // A player with a game inside reads no options of its own, so even --root goes to that
    // program.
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
            // The prefix is 7 characters long, so --root=/g yields /g; an empty value falls
            // through to the complaint below.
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
        // Made absolute now because runPlayer later changes the current folder. Should that fail,
        // the name is used as typed.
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
    // Compares whole path components, not characters: /games/rpg holds /games/rpg/disc, but
    // /games/rp does not. The root passes when each of its components was matched, so the game's
    // own folder is accepted too.
    auto [r, g] = std::mismatch(root.begin(), root.end(), game.begin(), game.end());
    return r == root.end() ? root.string() : std::string();
}

}  // namespace

int runPlayer(int argc, char** argv)
{
    Runtime rt;
    rt.config = readHeadlessConfig();
    std::string exe = platform::ownExecutablePath();
    bool usage;
    Launch launch = chooseLaunch(argc, argv, exe, usage);
    if (usage) {
        printUsage();
        return exitUsage;
    }
    if (!launch.rootFolder.empty()) {
        rt.rootFolder = rootFolderFor(launch.rootFolder, launch.gamePath);
        if (rt.rootFolder.empty()) {
            std::fprintf(stderr, "vindara: --root %s is not a folder that holds the game's folder\n",
                         launch.rootFolder.c_str());
            return exitUsage;
        }
    }

    // Read before the game folder becomes the current one: the path is the user's.
    InputScript script;
    if (!rt.config.inputScriptPath.empty()) {
        std::string error;
        if (!script.load(rt.config.inputScriptPath, error)) {
            std::fprintf(stderr, "vindara: VINDARA_INPUT_SCRIPT: %s\n", error.c_str());
            return exitError;
        }
    }

    rt.state.exitKey = 27;
    buildCommandRows(rt.state.commandRows);
    // The program receives its arguments as Shift-JIS text, whereas the host paths here stay
    // UTF-8.
    rt.state.commandLine = platform::utf8ToSjis(joinCommandLine(launch.arguments));

    // Taken before the window toolkit starts, which then leaves them alone.
    platform::catchStopSignals();
    std::unique_ptr<platform::Window> window = platform::createSdlWindow({rt.config.headless});
    // A display can be missing in two ways: the toolkit hands back an offscreen window by itself,
    // or it makes none and is asked again for a headless one. Either way the flag is set before
    // MessageBoxes receives the configuration.
    if (window && window->offscreen() && !rt.config.headless) {
        std::fprintf(stderr, "vindara: no display is available; running without a visible window\n");
        rt.config.headless = true;
    }
    if (!window && !rt.config.headless) {
        std::fprintf(stderr, "vindara: no display is available; running without a visible window\n");
        rt.config.headless = true;
        window = platform::createSdlWindow({true});
    }
    if (!window) {
        std::fprintf(stderr, "vindara: cannot create the main window\n");
        return exitError;
    }
    rt.window = window.get();
    rt.boxes = std::make_unique<MessageBoxes>(rt.config, rt.window);
    // Declared after the window, so that it stops first on every way out.
    auto watchdog = std::make_unique<RunWatchdog>(rt);

    rt.memory = std::make_unique<platform::GuestMemory>();
    if (!rt.memory->valid()) {
        reportPlayerMessage(*rt.boxes, "The player cannot reserve memory for the program.");
        return exitError;
    }
    // Before the engine: the translator's fault handler then comes first.
    platform::prepareForeignCalls();
    rt.engine = platform::createNativeEngine(*rt.memory);

    // The file is opened by its UTF-8 path; the Shift-JIS copy serves only the loader's messages.
    std::string sjisPath = platform::utf8ToSjis(launch.gamePath);
    switch (loadProgramFile(launch.gamePath, *rt.memory, rt.state.programFile)) {
    case LoadStatus::Loaded: break;
    case LoadStatus::OpenFailed: reportLoaderError(*rt.boxes, 100, sjisPath.c_str(), 0); return exitError;
    case LoadStatus::Empty: reportLoaderError(*rt.boxes, 101, nullptr, 0); return exitError;
    case LoadStatus::ReadFailed: reportLoaderError(*rt.boxes, 102, sjisPath.c_str(), 0); return exitError;
    case LoadStatus::NoMemory: return exitError;
    case LoadStatus::NoMagic:
        reportPlayerMessage(*rt.boxes, "This file holds no program image the player can run:\n" + launch.gamePath);
        return exitError;
    }
    // The mode is read from the loaded image, so the lock cannot be claimed any sooner.
    if (instanceMode(rt.state.programFile, *rt.memory) == instanceModeSingle) {
        rt.state.singleInstance = true;
        // A second copy of the same file ends at once, without a message.
        if (platform::claimNamedLock("instance:" + launch.gamePath) != platform::LockResult::Claimed)
            return exitNormal;
    }
    rt.gameFolder = fs::path(launch.gamePath).parent_path().string();
    // Not fatal: the run goes on from the folder it was started in.
    if (!rt.gameFolder.empty() && !platform::enterHostFolder(rt.gameFolder))
        std::fprintf(stderr, "vindara: cannot enter the game's folder %s\n", rt.gameFolder.c_str());
    updateClientRect(rt);

    rt.vm = std::make_unique<VmContext>(rt, *rt.memory, rt.engine.get());
    createSubsystems(rt);
    const ProgramFile& file = rt.state.programFile;
    // The image may start inside a larger file. With 1000 bytes and an offset of 600, the machine
    // gets the last 400.
    rt.vm->install(file.buffer + file.imageOffset, file.size - file.imageOffset);

    runMessageLoop(rt, rt.config.inputScriptPath.empty() ? nullptr : &script);

    // A screenshot that cannot be written is reported, but leaves the exit status as the run set
    // it.
    if (!rt.config.screenshotPath.empty()) {
        if (!rt.frames.captured())
            std::fprintf(stderr, "vindara: no frame was presented; no screenshot written\n");
        else if (!writeScreenshot(rt.frames.last(), rt.config.screenshotPath))
            std::fprintf(stderr, "vindara: cannot write the screenshot %s\n", rt.config.screenshotPath.c_str());
    }
    // The watchdog was given rt, so it goes before the parts of rt are dismantled.
    watchdog.reset();
    platform::releaseStopSignals();
    rt.boxes.reset();
    rt.vm.reset();
    rt.engine.reset();
    // Cleared before the window is destroyed, so that rt never holds a dangling pointer.
    rt.window = nullptr;
    window.reset();
    return rt.exitStatus;
}

}  // namespace runtime
