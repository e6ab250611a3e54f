// Runs the GNU assembler on a translated source and takes the image bytes out
// of the ELF32 object it writes.
#pragma once

#include "gas_translation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vxasm {

// Assembles `source` with `as --32` (found on PATH) in a temporary folder.
// Returns the bytes of the image, or nullopt after adding diagnostics: the
// assembler's messages mapped to source lines, and any reference that would
// need a relocation (images are position independent).
std::optional<std::vector<uint8_t>> assembleWithGas(const GasSource& source, std::vector<Diagnostic>& diagnostics);

// What the translator's object holds: the .text bytes, the symbols defined in
// it and the relocations it asks for. Exposed for the reader's own checks.
struct ObjectRelocation {
    uint32_t offset = 0;
    std::string symbol;      // empty for a section-relative reference
    bool undefined = false;  // the symbol is defined nowhere in the file
};

struct ObjectCode {
    std::vector<uint8_t> text;
    std::vector<std::pair<std::string, uint32_t>> symbols;  // defined in .text: name, offset
    std::vector<ObjectRelocation> relocations;
    std::vector<std::string> otherSections;  // allocated sections besides .text that hold bytes
};

// Reads an ELF32 little-endian relocatable object; nullopt when it is not one
// or its tables run outside the file.
std::optional<ObjectCode> readObject(const std::vector<uint8_t>& file);

}  // namespace vxasm
