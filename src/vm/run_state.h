// The state of one run that the virtual machine and the command handlers
// share: the program's file, its command line and rows, the switches its
// system commands set, and the frames it has presented. Owned by the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cpu/guest_memory.h"
#include "platform/window/window.h"
#include "vm/command_table.h"

namespace vm {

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
    void notePresented()
    {
        ++count_;
        if (onPresented_)
            onPresented_(count_);
    }
    // Called with the frame's number after each present (the frame can then
    // be read with readCurrent).
    void setOnPresented(std::function<void(uint64_t)> observer) { onPresented_ = std::move(observer); }
    void setReader(std::function<bool(Picture&)> reader) { reader_ = std::move(reader); }
    // Reads the last presented frame while the graphics device still exists.
    void captureLast()
    {
        if (reader_ && count_ > 0 && reader_(last_))
            captured_ = true;
        reader_ = nullptr;
    }
    // Reads the frame presented last into `out` while the device exists;
    // false before the first frame or after the device has gone.
    bool readCurrent(Picture& out) const { return reader_ && count_ > 0 && reader_(out); }
    bool captured() const { return captured_; }
    const Picture& last() const { return last_; }

private:
    uint64_t count_ = 0;
    std::function<bool(Picture&)> reader_;
    std::function<void(uint64_t)> onPresented_;
    Picture last_;
    bool captured_ = false;
};

struct RunState {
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
    std::string gameFolder;      // UTF-8; the current directory while the program runs
    // EXFUNC may load libraries; only the fuzzers turn this off, since random
    // images would otherwise call whatever the system's libraries export.
    bool foreignCallsAllowed = true;
    PresentedFrames frames;
};

}  // namespace vm
