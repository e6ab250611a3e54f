// The assembler's reading of a source file: functions with their headers and
// constants, and the statements of their bodies, still unresolved. Operands are
// checked later, when every function and label of the file is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxasm {

// One message about the source, tied to a source line (0 when it has none).
struct Diagnostic {
    int line = 0;
    std::string message;
    bool warning = false;
};

// A word, number or string of a line. `key=value` arrives as one token with
// `key` set; a string's `text` is already in Shift-JIS.
struct Token {
    std::string key;
    std::string text;
    bool isString = false;
};

enum class StatementKind {
    Instruction,  // a VM instruction or a code directive (.org, .word, .byte); may be empty with a label
    NativeBegin,  // `native`
    NativeLine,   // one line of x86 code between `native` and `endnative`
};

struct Statement {
    int line = 0;
    StatementKind kind = StatementKind::Instruction;
    std::string label;          // label defined in front of a VM statement
    std::vector<Token> tokens;  // VM statements
    std::string raw;            // native lines, comment removed
};

struct ConstantDef {
    int line = 0;
    uint32_t slot = 0;
    std::string text;                // Shift-JIS, without the terminating zero
    std::optional<uint32_t> offset;  // overrides the pair's data-area offset
};

// Parameter and result types of external records.
constexpr uint32_t externalNone = 0, externalInt = 1, externalString = 2;

struct FunctionDef {
    int line = 0;
    std::string name;
    bool external = false;
    uint32_t frameSlots = 0;
    uint32_t globalSlots = 0;  // main program only
    std::vector<uint32_t> parameterSlots;
    std::vector<ConstantDef> constants;
    std::vector<Statement> body;
    // External records only.
    std::string dllName, symbolName;  // Shift-JIS
    uint32_t resultType = externalNone;
    std::vector<uint32_t> parameterTypes;

    uint32_t parameterCount() const
    {
        return uint32_t(external ? parameterTypes.size() : parameterSlots.size());
    }
};

struct SourceProgram {
    uint8_t instanceByte = 0x20;
    std::vector<FunctionDef> functions;  // function number = index; 0 is the main program
};

// Reads the structure of a source text; problems go to `diagnostics`.
SourceProgram parseSource(std::string_view text, std::vector<Diagnostic>& diagnostics);

// Splits one line (comment already removed or not) into tokens. False after
// reporting a malformed string or token.
bool tokenizeLine(std::string_view line, int lineNumber, std::vector<Token>& tokens,
                  std::vector<Diagnostic>& diagnostics);

// The line without its `;` comment (a `;` inside a string does not count).
std::string_view stripComment(std::string_view line);

// Decimal, negative decimal or 0x hex within [minimum, maximum].
std::optional<int64_t> parseNumber(std::string_view text, int64_t minimum, int64_t maximum);

// A 32-bit word: any value from -2^31 to 2^32-1, stored as its bits.
std::optional<uint32_t> parseWord(std::string_view text);

// True for names usable as labels and function names.
bool isIdentifier(std::string_view text);

}  // namespace vxasm
