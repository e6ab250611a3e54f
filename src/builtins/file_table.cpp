/*
 * Opens files and folder searches and ties each one to a handle the program can hold. The table's
 * two maps own the records, while the handle table is given plain pointers to them, so a handle
 * has to be removed before its record is destroyed. Opening a file runs from name to host path,
 * host file, record and handle, and later calls find the record again by handle and kind. A search
 * gathers its names at the start and then hands them out one at a time.
 */
#include "builtins/file_table.h"

#include <algorithm>

#include "platform/os/text_codec.h"

namespace builtins {

namespace {

constexpr uint32_t failed = 0xFFFFFFFFu;

}  // namespace

FileTable::FileTable(vm::HandleTable& handleTable, platform::ProgramPaths& programPaths)
    : handles(handleTable), paths(programPaths)
{
}

FileTable::~FileTable()
{
    // The maps are destroyed after this body, so the records are still alive while their handles
    // are removed.
    for (auto& [value, record] : files) {
        record->stream.close();
        handles.remove(value);
    }
    for (auto& [value, record] : searches)
        handles.remove(value);
}

uint32_t openFile(FileTable& table, std::string_view sjisName, int32_t mode, bool binary)
{
    struct ModeRow {
        platform::HostOpen how;
        bool canRead, canWrite;
    };
    // Indexed directly by mode, so the range check below must match the number of rows.
    static constexpr ModeRow modes[] = {
        {platform::HostOpen::Read, true, false},            // 0
        {platform::HostOpen::Write, false, true},           // 1: the file must exist
        {platform::HostOpen::ReadWrite, true, true},        // 2: the file must exist
        {platform::HostOpen::ReadWriteCreate, true, true},  // 3: made when missing
    };
    if (mode < 0 || mode > 3)
        return failed;
    const ModeRow& row = modes[mode];
    // Mode 3 alone may name a file that does not exist yet.
    std::optional<platform::HostName> name =
        table.paths.resolve(sjisName, mode == 3 ? platform::NameUse::NewEntry : platform::NameUse::Existing);
    if (!name || name->isFolder)
        return failed;
    std::optional<platform::HostFile> file = platform::HostFile::open(name->path, row.how);
    if (!file)
        return failed;
    // The flag dates from before the open, so false here means that the open has just made the
    // file.
    if (!name->exists)
        table.paths.forgetParentOf(name->path);
    int64_t size = file->size();
    auto record = std::make_unique<FileHandleRecord>(std::move(*file), row.canRead, row.canWrite, !binary);
    // A negative size is stored as 0, and one of 3 GB as 0x7FFFFFFF.
    record->length = uint32_t(std::clamp<int64_t>(size, 0, 0x7FFFFFFF));
    // If no handle is had, the record is destroyed on return and its stream closes the file.
    uint32_t handle = table.handles.add(vm::HandleKind::File, record.get());
    if (handle == 0)
        return 0;
    record->self = handle;
    table.files.emplace(handle, std::move(record));
    return handle;
}

void flushOpenFiles(FileTable& table)
{
    // A failed write does not keep the remaining files from being flushed.
    for (auto& [value, record] : table.files)
        record->stream.flush();
}

FileHandleRecord* findFile(FileTable& table, uint32_t handle)
{
    return table.handles.findAs<FileHandleRecord>(handle, vm::HandleKind::File);
}

void closeFile(FileTable& table, uint32_t handle)
{
    FileHandleRecord* record = findFile(table, handle);
    if (record == nullptr)
        return;
    record->stream.close();
    table.handles.remove(handle);
    // Erasing destroys the record, so it comes last; the pointer is dead from here on.
    table.files.erase(handle);
}

uint32_t startSearch(FileTable& table, std::string_view sjisPattern)
{
    std::optional<std::vector<platform::FolderEntry>> found = table.paths.findMatches(sjisPattern);
    // No match counts as failure, so a stored search begins with at least one name.
    if (!found || found->empty())
        return failed;
    auto record = std::make_unique<FindHandleRecord>();
    record->names.reserve(found->size());
    for (const platform::FolderEntry& e : *found)
        record->names.push_back((e.isFolder ? "\\" : "") + platform::hostNameToSjis(e.name));
    uint32_t handle = table.handles.add(vm::HandleKind::FolderSearch, record.get());
    if (handle == 0)
        return failed;
    record->self = handle;
    table.searches.emplace(handle, std::move(record));
    return handle;
}

FindHandleRecord* findSearch(FileTable& table, uint32_t handle)
{
    return table.handles.findAs<FindHandleRecord>(handle, vm::HandleKind::FolderSearch);
}

std::string nextSearchName(FindHandleRecord& search)
{
    if (search.next >= search.names.size())
        return {};
    std::string name = std::move(search.names[search.next++]);
    // A search stays open until the player ends; its names need not.
    if (search.next == search.names.size()) {
        search.names = {};
        // With no names left and next at 0, further calls stop at the first test and give ""
        // again.
        search.next = 0;
    }
    return name;
}

}  // namespace builtins
