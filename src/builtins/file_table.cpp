#include "builtins/file_table.h"

namespace builtins {

std::unique_ptr<FileTable> createFileTable(runtime::Runtime&) { return std::make_unique<FileTable>(); }

}  // namespace builtins
