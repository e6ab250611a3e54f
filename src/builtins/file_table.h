// Files and folder searches a program has open, held by handle, and the
// program's view of file names.
//
// The run's one ProgramPaths is where a name a program gives becomes a host
// path: every subsystem that takes a file name (files, images, sounds,
// models...) is handed it, so drive letters, backslashes, case and the current
// folder mean the same everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builtins/file_stream.h"
#include "platform/os/program_paths.h"
#include "platform/os/host_files.h"
#include "vm/handle_table.h"
#include "vm/subsystem.h"

namespace builtins {

// A file opened by F@OPEN.
struct FileHandleRecord {
    uint32_t self = 0;
    uint32_t length = 0;  // bytes when the file was opened; writes do not change it
    FileStream stream;

    FileHandleRecord(platform::HostFile file, bool canRead, bool canWrite, bool text)
        : stream(std::move(file), canRead, canWrite, text)
    {
    }
};

// A folder search started by F@FINDFIRST: the names still to report,
// Shift-JIS, folders with a leading backslash.
struct FindHandleRecord {
    uint32_t self = 0;
    std::vector<std::string> names;
    size_t next = 0;
};

struct FileTable : vm::Subsystem {
    // Names resolve through `paths`; handles are taken from and returned to
    // `handles`. Both belong to the run and outlive the table.
    FileTable(vm::HandleTable& handles, platform::ProgramPaths& paths);
    // Closes every file the program left open (writing what is buffered) and
    // releases its handles and searches.
    ~FileTable() override;

    vm::HandleTable& handles;
    platform::ProgramPaths& paths;
    std::unordered_map<uint32_t, std::unique_ptr<FileHandleRecord>> files;
    std::unordered_map<uint32_t, std::unique_ptr<FindHandleRecord>> searches;
    std::string lineScratch;  // reused by F@READS
};


// F@OPEN's result for a name (Shift-JIS), a mode 0..3 (0 read; 1 write, 2 read
// and write, both on an existing file; 3 read and write, made when missing;
// none truncates) and text or binary: the new handle, 0 when no handle can be
// had, or 0xFFFFFFFF (-1) when the file cannot be opened.
uint32_t openFile(FileTable& table, std::string_view sjisName, int32_t mode, bool binary);
// The open file a handle names, or null.
FileHandleRecord* findFile(FileTable& table, uint32_t handle);
// Closes an open file and releases its handle; other values do nothing.
void closeFile(FileTable& table, uint32_t handle);
// Writes what every open file holds buffered, leaving them open: for a run
// that ends without its teardown.
void flushOpenFiles(FileTable& table);

// F@FINDFIRST's result for a pattern (Shift-JIS): a search handle, or
// 0xFFFFFFFF (-1) when nothing matches or no handle can be had.
uint32_t startSearch(FileTable& table, std::string_view sjisPattern);
// The search a handle names, or null.
FindHandleRecord* findSearch(FileTable& table, uint32_t handle);
// The next name of a search (Shift-JIS, a folder with a leading backslash),
// or "" once every name has been reported.
std::string nextSearchName(FindHandleRecord& search);

}  // namespace builtins
