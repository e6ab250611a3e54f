// The player's error codes, named after what their messages say. The numbers
// are the ones the messages show ("KV0660"), so they never change.
#pragma once

namespace vm {

// Unscoped so that a code still passes where a reporter takes the number
// (VmContext::reportError); the names live in their own namespace and are
// always written ErrorCode::Name.
namespace error_codes {
enum ErrorCode : int {
    ProgramOpenFailed = 100,      // the program file cannot be opened
    ProgramEmpty = 101,           // the program file is empty
    ProgramReadFailed = 102,      // the program file cannot be read
    OutOfMemory = 600,            // memory could not be allocated (no command named)
    InternalError = 601,          // an internal error (no command named)
    AlreadyRunning = 610,         // a single-instance program runs already
    BeforeSetup = 615,            // the command ran before G@SETUP
    NotSetUpFor3d = 616,          // G@SETUP did not set the device up for 3D
    NotEnoughMemory = 620,        // the command lacks memory
    Failed = 630,                 // the command failed
    DisplayModeUnsupported = 640, // the requested display mode is not supported
    NotEnoughVideoMemory = 650,   // the command lacks video memory
    BadParameter = 660,           // one or more of the command's arguments are wrong
    SurfaceAccessDenied = 670,    // surface memory ran short and access was refused
    FileNotFound = 680,           // the named file was not found
    BadCopyRectangle = 690,       // the copy's rectangle is wrong
    BadMirror = 700,              // the mirror setting cannot be handled
    BadFileFormat = 710,          // the named file is not in a valid format
    FileReadFailed = 720,         // the named file could not be read
    FolderNotFound = 730,         // the named folder does not exist
    DriveNotFound = 740,          // the named drive does not exist
    BadFileContent = 750,         // the named file's content is invalid
    LibraryNotFound = 760,        // EXFUNC's library file is missing
    LibraryFunctionNotFound = 761, // EXFUNC's function is missing from its library
};
}  // namespace error_codes

using error_codes::ErrorCode;

}  // namespace vm
