// The process-wide state of one player run and the subsystems it owns.
// Created once by the entry point and passed by reference from there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/guest_memory.h"
#include "platform/native_engine.h"
#include "platform/window.h"
#include "runtime/command_table.h"
#include "runtime/handle_table.h"
#include "runtime/headless.h"
#include "runtime/message_boxes.h"
#include "runtime/subsystem.h"
#include "runtime/turn_watch.h"

namespace builtins {
struct ValueState;
struct FileTable;
}  // namespace builtins
namespace graphics2d {
struct GraphicsSystem;
}  // namespace graphics2d
namespace input {
struct InputSystem;
}  // namespace input
namespace audio {
struct CdAudioDevice;
struct MusicList;
struct SoundSystem;
}  // namespace audio
namespace net {
struct NetSystem;
}  // namespace net

namespace runtime {

class VmContext;

// A DLL loaded for EXFUNC calls; libraries stay loaded until the player ends.
struct LibraryCacheEntry {
    std::string name;  // the name as the program wrote it (Shift-JIS)
    void* module;
};

// The file that holds the image, read whole into guest memory.
struct ProgramFile {
    std::string path;              // full path of the file, UTF-8
    platform::GuestAddr buffer = 0; // guest address of the file's bytes
    uint32_t size = 0;
    uint32_t imageOffset = 0;      // first byte after the magic, from the file start
};

// A picture read back from the last presented frame, 8-bit RGBA rows top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Presented frames, counted for the test contract. The graphics layer calls
// notePresented after each present and registers how to read the last one.
class PresentedFrames {
public:
    uint64_t count() const { return count_; }
    void notePresented() { ++count_; }
    void setReader(std::function<bool(Picture&)> reader) { reader_ = std::move(reader); }
    // Reads the last presented frame while the graphics device still exists.
    void captureLast()
    {
        if (reader_ && count_ > 0 && reader_(last_))
            captured_ = true;
        reader_ = nullptr;
    }
    bool captured() const { return captured_; }
    const Picture& last() const { return last_; }

private:
    uint64_t count_ = 0;
    std::function<bool(Picture&)> reader_;
    Picture last_;
    bool captured_ = false;
};

struct RuntimeState {
    std::string commandLine;  // Shift-JIS, without the program's own name
    CommandRow commandRows[commandCount] = {};
    bool singleInstance = false;
    uint8_t backgroundMode = 0;  // S@BACKGROUND: 0 pause while inactive, 1 run, 2 run and read input
    bool applicationActive = true;
    std::vector<LibraryCacheEntry> libraryCache;  // newest first
    ProgramFile programFile;
    uint32_t exitKey = 27;  // Escape; SYSEXITKEY changes it
    platform::ScreenRect clientScreenRect{};
    bool graphicsReady = false;  // set once G@SETUP has set a device up
};

struct Runtime {
    HeadlessConfig config;
    RuntimeState state;
    platform::Window* window = nullptr;
    std::unique_ptr<MessageBoxes> boxes;
    std::unique_ptr<platform::GuestMemory> memory;
    std::unique_ptr<platform::NativeEngine> engine;
    std::unique_ptr<VmContext> vm;
    PresentedFrames frames;
    TurnWatch turnWatch;  // where the window's thread is, for the run's watchdog
    HandleTable handles;  // every handle a program holds, of every kind

    // Subsystems, created in this order after the VmContext and destroyed in
    // the same order at teardown; each pointer is null while it is absent.
    graphics2d::GraphicsSystem* graphics = nullptr;
    builtins::FileTable* files = nullptr;    // open files and folder searches
    builtins::ValueState* values = nullptr;  // random numbers and the timer
    input::InputSystem* input = nullptr;     // keyboard, mouse and controllers
    audio::MusicList* music = nullptr;       // music pieces
    audio::CdAudioDevice* cdAudio = nullptr; // the CD drive (a folder of track files)
    audio::SoundSystem* sounds = nullptr;    // wave sounds
    net::NetSystem* net = nullptr;           // connections, packets and downloads
    std::vector<std::unique_ptr<Subsystem>> subsystems;
    std::string gameFolder;  // UTF-8; the current directory while the program runs
    // The folder the program's names cannot leave: empty for the game folder,
    // or a folder above it the user named (absolute, without symbolic links).
    std::string rootFolder;
    int exitStatus = 0;  // 2 once an error has ended the program
    // EXFUNC may load libraries; only the fuzzers turn this off, since random
    // images would otherwise call whatever the system's libraries export.
    bool foreignCallsAllowed = true;
};

}  // namespace runtime
