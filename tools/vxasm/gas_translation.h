// Turns a parsed source into one GNU assembler file that lays out the whole
// image, so that `as` chooses instruction encodings and jump sizes and
// resolves every label to its image offset.
#pragma once

#include "source_program.h"

#include <string>
#include <vector>

namespace vxasm {

struct GasSource {
    std::string text;
    std::vector<int> sourceLines;  // [n - 1]: source line of generated line n (0 = none)
};

// Each native source line N is preceded by the symbol lineMarkerPrefix + N,
// so that a relocation found in the object can be traced back to its line.
inline constexpr const char* lineMarkerPrefix = "__vx_line_";

// Checks every operand, function reference and label, and writes the
// assembler file. False when `diagnostics` received an error.
bool translateToGas(const SourceProgram& program, GasSource& out, std::vector<Diagnostic>& diagnostics);

}  // namespace vxasm
