// What the system commands answer: the platform's version and folders as a
// program written for Windows expects them, the user and computer names in
// the sizes programs receive them, the frame rate, second-copy lock names and
// the requests made to end the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/session_manager.h"

namespace builtins {

// There is no Windows folder here; programs get the usual one, and the
// 32-bit system folder as a 32-bit program sees it.
constexpr char windowsFolder[] = "C:\\WINDOWS";
constexpr char systemFolder[] = "C:\\WINDOWS\\system32";

// Buffer sizes, terminating zero included, as programs receive the texts.
constexpr uint32_t userNameBuffer = 512;
constexpr uint32_t computerNameBuffer = 16;
constexpr uint32_t folderBuffer = 261;

// S@WINVERGET: 0 major, 1 minor, 2 build, 3 platform id; nothing for any
// other item. The answers are those of a current Windows 10 (10.0.19045),
// platform id 2 (the NT family).
std::optional<int32_t> windowsVersionField(int32_t item);

// Shift-JIS text that fits `buffer` bytes with its zero, never ending in half
// a double-byte character.
std::string cutToBuffer(std::string_view sjis, uint32_t buffer);

// The host user's name (UTF-8) as programs receive it: Shift-JIS, cut to fit.
std::string userNameForPrograms(std::string_view hostUtf8);

// The host name (UTF-8) shaped like a Windows computer name: the first label
// of the name (no domain), single-byte letters in upper case, Shift-JIS, at
// most 15 bytes.
std::string computerNameForPrograms(std::string_view hostUtf8);

// S@SYSPARM "FPS": the frame counter as the graphics code presents frames;
// the rate is taken at most once a second, from the frames counted since.
struct FrameRateRecord {
    uint32_t lastRate = 0;        // frames counted in the last window
    uint32_t nextUpdateMs = 0;    // millisecond counter at which the next window closes
    uint64_t framesAtUpdate = 0;  // presented frames when the last window closed
};

// The rate to show at `nowMs` with `framesPresented` frames presented so far.
// The first call returns the frames presented since start-up. The comparison
// is on the wrapping 32-bit counter, as it has always been.
uint32_t readFrameRate(FrameRateRecord& record, uint64_t framesPresented, uint32_t nowMs);

// The lock name for S@SYSACTCHK's mutex name (Shift-JIS), or nothing when the
// name is unusable as a mutex name: a backslash outside a leading "Local\" or
// "Global\" namespace, or more than 260 bytes. "Local\NAME" is NAME, as both
// name the same mutex in the user's session.
std::optional<std::string> secondCopyLockName(std::string_view nameSjis);

// S@WINEXIT: mode 0 log off, 1 power off, 2 restart, 3 shut down; force 0 or
// 1. Nothing when either is out of range.
std::optional<platform::SessionRequest> sessionRequestFor(int32_t mode, int32_t force);

}  // namespace builtins
