#include "builtins/file_commands.h"

#include <algorithm>
#include <cstring>

#include "builtins/file_operations.h"
#include "builtins/file_table.h"
#include "vm/error_codes.h"
#include "vm/program_image.h"
#include "vm/vm_context.h"

namespace builtins {

namespace {

using vm::ErrorCode;
using vm::VmContext;

constexpr uint32_t minusOne = 0xFFFFFFFFu;
constexpr uint32_t findNextBytes = 512;
// Longest line F@READS returns; a string record holds a little less than 2 GiB.
constexpr size_t maxLineBytes = 0x7FFF0000;

// The file table, or null where a run has none (the fuzzers run without it:
// random images must not touch real files).
FileTable* tableOf(VmContext& vm) { return vm.subsystem<builtins::FileTable>(); }

FileHandleRecord* fileArg(VmContext& vm, int i)
{
    FileTable* table = tableOf(vm);
    return table != nullptr ? findFile(*table, vm.argWord(i)) : nullptr;
}

}  // namespace

// F@OPEN: a file handle, -1 when the file cannot be opened, 0 when no handle can be had.
uint32_t cmdFOpen(VmContext& vm)
{
    FileTable* table = tableOf(vm);
    if (table == nullptr)
        return minusOne;
    return openFile(*table, vm.argText(0), vm.argInt(1), vm.argInt(2) != 0);
}

// F@CLOSE: a handle that names no open file is ignored.
uint32_t cmdFClose(VmContext& vm)
{
    if (FileTable* table = tableOf(vm))
        closeFile(*table, vm.argWord(0));
    return 0;
}

// F@READ: the next byte, -1 at the end; 0 for a bad handle.
uint32_t cmdFRead(VmContext& vm)
{
    FileHandleRecord* file = fileArg(vm, 0);
    return file != nullptr ? uint32_t(file->stream.readByte()) : 0;
}

// F@WRITE: the low byte of the value.
uint32_t cmdFWrite(VmContext& vm)
{
    if (FileHandleRecord* file = fileArg(vm, 0))
        file->stream.writeByte(uint8_t(vm.argWord(1)));
    return 0;
}

// F@RENAME: 0 when renamed, -1 when not.
uint32_t cmdFRename(VmContext& vm)
{
    FileTable* table = tableOf(vm);
    return table != nullptr && renameEntry(*table, vm.argText(0), vm.argText(1)) ? 0 : minusOne;
}

// F@DELETE: 0 when deleted, -1 when not.
uint32_t cmdFDelete(VmContext& vm)
{
    FileTable* table = tableOf(vm);
    return table != nullptr && deleteFile(*table, vm.argText(0)) ? 0 : minusOne;
}

// F@LENG: the length the file had when it was opened; 0 for a bad handle.
uint32_t cmdFLeng(VmContext& vm)
{
    FileHandleRecord* file = fileArg(vm, 0);
    return file != nullptr ? file->length : 0;
}

// F@WRITES: the text and a line feed.
uint32_t cmdFWrites(VmContext& vm)
{
    if (FileHandleRecord* file = fileArg(vm, 0)) {
        file->stream.writeBytes(vm.argText(1));
        file->stream.writeByte('\n');
    }
    return 0;
}

// F@READS: one line of at most size - 1 bytes (size 0: 65535) without its line
// feed; "" at the end. The temporary is sized to the line rather than to the
// buffer size, so a huge size costs nothing; a negative size reads nothing.
uint32_t cmdFReads(VmContext& vm)
{
    FileHandleRecord* file = fileArg(vm, 0);
    if (file == nullptr)
        return 0;
    int32_t size = vm.argInt(1);
    if (size < 0)
        return vm.makeTempText({});
    std::string& line = tableOf(vm)->lineScratch;
    file->stream.readLine(size == 0 ? 65535 : std::min<size_t>(size_t(size) - 1, maxLineBytes), line);
    // Program strings end at their first zero byte; the line feed goes only
    // when it ends the text.
    if (size_t zero = line.find('\0'); zero != std::string::npos)
        line.resize(zero);
    else if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return vm.makeTempText(line);
}

// F@FILECOPY: -1 when copied, 0 when not; an existing target is replaced only
// when the flag is not 0.
uint32_t cmdFFileCopy(VmContext& vm)
{
    FileTable* table = tableOf(vm);
    return table != nullptr && copyFile(*table, vm.argText(0), vm.argText(1), vm.argInt(2) != 0) ? minusOne : 0;
}

// F@DIRMAKE: 0 when made, -1 when not.
uint32_t cmdFDirMake(VmContext& vm)
{
    FileTable* table = tableOf(vm);
    return table != nullptr && makeFolder(*table, vm.argText(0)) ? 0 : minusOne;
}

// F@DIRREL: -1 when removed, 0 when not.
uint32_t cmdFDirRel(VmContext& vm)
{
    FileTable* table = tableOf(vm);
    return table != nullptr && removeFolder(*table, vm.argText(0)) ? minusOne : 0;
}

// F@SEEK: origin 1 from the current position, 2 from the end, anything else
// from the start; 0 when moved, -1 when not (a bad handle included).
uint32_t cmdFSeek(VmContext& vm)
{
    FileHandleRecord* file = fileArg(vm, 0);
    int32_t origin = vm.argInt(2);
    if (file == nullptr || !file->stream.seek(vm.argInt(1), origin == 1 || origin == 2 ? origin : 0))
        return minusOne;
    return 0;
}

// F@FINDFIRST: a search handle, or -1 when nothing matches.
uint32_t cmdFFindFirst(VmContext& vm)
{
    FileTable* table = tableOf(vm);
    return table != nullptr ? startSearch(*table, vm.argText(0)) : minusOne;
}

// F@FINDNEXT: the next name, a folder's with a leading backslash, "" after
// the last. A bad handle (the -1 of a failed F@FINDFIRST too) is a bad parameter
// and ends the program.
uint32_t cmdFFindNext(VmContext& vm)
{
    platform::GuestAddr temp = vm.makeTemp(findNextBytes);
    FileTable* table = tableOf(vm);
    FindHandleRecord* search = table != nullptr ? findSearch(*table, vm.argWord(0)) : nullptr;
    if (search == nullptr) {
        vm.reportError(ErrorCode::BadParameter);
        return vm::failureValueOf("F@FINDNEXT");
    }
    if (temp == 0)
        return 0;  // the lack of memory is reported; the name waits for the next call
    std::string name = nextSearchName(*search);
    size_t length = std::min<size_t>(name.size(), findNextBytes - 1);
    uint8_t* text = vm.memory().hostPointer(temp + vm::stringTextOffset, findNextBytes);
    std::memcpy(text, name.data(), length);
    text[length] = 0;
    return temp;
}

// CHDIR: 1 when the folder is now current; a missing folder ends the program.
uint32_t cmdChdir(VmContext& vm)
{
    FileTable* table = tableOf(vm);
    if (table == nullptr || !changeFolder(*table, vm.argText(0))) {
        vm.reportError(ErrorCode::FolderNotFound);
        return 0;
    }
    return 1;
}

// CHDRIVE: 1 for the one drive there is (3 = C:); any other is a missing drive.
uint32_t cmdChdrive(VmContext& vm)
{
    if (!changeDrive(vm.argInt(0))) {
        vm.reportError(ErrorCode::DriveNotFound);
        return 0;
    }
    return 1;
}

namespace {
constexpr vm::CommandBinder bind{vm::CommandFamily::Files};
constexpr vm::CommandBinding bindings[] = {
    bind("CHDIR", cmdChdir), bind("CHDRIVE", cmdChdrive), bind("F@OPEN", cmdFOpen), bind("F@CLOSE", cmdFClose),
    bind("F@READ", cmdFRead), bind("F@WRITE", cmdFWrite), bind("F@RENAME", cmdFRename),
    bind("F@DELETE", cmdFDelete), bind("F@LENG", cmdFLeng), bind("F@WRITES", cmdFWrites),
    bind("F@READS", cmdFReads), bind("F@FILECOPY", cmdFFileCopy), bind("F@DIRMAKE", cmdFDirMake),
    bind("F@DIRREL", cmdFDirRel), bind("F@SEEK", cmdFSeek), bind("F@FINDFIRST", cmdFFindFirst),
    bind("F@FINDNEXT", cmdFFindNext),
};
static_assert(vm::eachCommandOnce(bindings));
}  // namespace

std::span<const vm::CommandBinding> fileCommands() { return bindings; }

}  // namespace builtins
