// Files and folder searches a program has open, held by handle.
#pragma once

#include <memory>

#include "runtime/subsystem.h"

namespace builtins {

struct FileTable : runtime::Subsystem {
};

std::unique_ptr<FileTable> createFileTable(runtime::Runtime& rt);

}  // namespace builtins
