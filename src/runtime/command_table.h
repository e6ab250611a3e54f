// The built-in command set shared with the compiler: numbers, names,
// signatures, needs-setup flags and result kinds. An image is only valid with
// exactly this table.
#pragma once

#include <cstdint>
#include <string_view>

namespace runtime {

constexpr int commandCount = 247;
constexpr int maxSignatureLength = 12;

// Signature letters as type codes: N none, S integer, M string, F float.
enum class TypeCode : uint8_t { None = 0, Int = 1, String = 2, Float = 3 };

// Which raw handler value ends the program.
enum class ResultKind : uint8_t {
    Never = 0,         // results that cannot fail
    ZeroFails = 1,     // handles and strings: 0 = failed
    FlagZeroFails = 2, // no result, success flag: 0 = failed
    HundredFails = 3,  // joystick queries
    MinusOneFails = 4,
    Fails32767 = 5,
};

struct CommandEntry {
    const char* name;       // "G@SETUP"
    const char* signature;  // result letter first, then one letter per argument
    bool needsSetup;        // needs a graphics device set up by G@SETUP
    uint8_t resultKind;
};

extern const CommandEntry commandTable[commandCount];

// The runtime form of an entry, built once at start-up so that dispatch reads
// counts and flags without parsing signatures.
struct CommandRow {
    uint32_t handlerNumber;
    int16_t argumentCount;  // signature length, result letter included
    uint8_t needsSetup;
    ResultKind resultKind;
    TypeCode typeCodes[maxSignatureLength];  // result first
    uint32_t nameLength;
    const char* name;
};

void buildCommandRows(CommandRow (&rows)[commandCount]);

// Command number for a name (exact, upper case as in the table); -1 if none.
int findCommand(std::string_view name);

// True when `value` is the failure value of `kind`.
constexpr bool resultEndsProgram(ResultKind kind, uint32_t value)
{
    switch (kind) {
    case ResultKind::Never: return false;
    case ResultKind::ZeroFails:
    case ResultKind::FlagZeroFails: return value == 0;
    case ResultKind::HundredFails: return value == 100;
    case ResultKind::MinusOneFails: return value == 0xFFFFFFFFu;
    case ResultKind::Fails32767: return value == 32767;
    }
    return false;
}

}  // namespace runtime
