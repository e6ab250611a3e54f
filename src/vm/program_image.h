// The program image format: where the image sits in a file and how its
// function records read. Shared by the loader, the virtual machine and the
// tools, so that there is one reading of the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vm {

constexpr uint32_t magicLength = 22;
constexpr uint8_t instanceModeSingle = 0x4C;  // "L" in the fourth magic byte

// Opcodes of the virtual machine.
enum Opcode : uint8_t {
    opReturn = 0,
    opCall = 1,
    opNative = 2,
    opCommand = 3,
    opEndFunction = 4,
    opStart = 6,  // the machine's own boot instruction; never in images
    opStrAssign = 7,
    opStrConcat = 8,
    opStrCompare = 9,
    opExfuncCall = 10,
};

// The slots every call frame starts with. Native code reads and writes them
// through EBX (slot n is the word at EBX + 4n), so their places never change.
enum FrameSlot : uint32_t {
    slotResume = 0,         // image offset of the function's next instruction
    slotCaller = 1,         // the caller's frame, 0 in the main program
    slotResultTarget = 2,   // the caller's slot that receives the result, 0 = none
    slotGlobals = 3,        // the GlobalArea, copied from caller to callee
    slotReserved = 4,       // always 0
    slotOwnedStrings = 5,   // first of the string records this frame owns, linked through their link words
    slotFirstElement = 6,   // global slot of a first string operand that is a global array element
    slotSecondElement = 7,  // the same for a second string operand
    slotResult = 8,         // the function's result value
    firstVariableSlot = 9,  // the program's variables, parameters, constants and temporaries from here
};

// A StringRecord, the layout of image constants and of every string value at
// run time: a 16-byte header of four words, then the zero-terminated text.
constexpr uint32_t stringLengthOffset = 0;    // byte count with the zero; image constants only, not kept at run time
constexpr uint32_t stringCapacityOffset = 4;  // bytes the text may take (the constants' length)
constexpr uint32_t stringLinkOffset = 12;     // next record of the owning frame's list (0 in the image)
constexpr uint32_t stringTextOffset = 16;
constexpr uint32_t stringHeaderSize = 16;

// Position of the first magic in `bytes` (the three letters of the name at
// p and the first two letters of the maker at p + 14), or nullopt. The magic
// is never held as one string, so the player's own file cannot match itself.
std::optional<size_t> findMagic(std::span<const uint8_t> bytes);

struct ConstantPair {
    uint32_t slot;
    uint32_t offset;  // from the start of the data area
};

// A user function's (or the main program's) record, read but not checked
// against the code it describes.
struct FunctionRecord {
    uint32_t offset = 0;        // image offset of the record
    uint32_t frameSlots = 0;    // N
    uint32_t globalSlots = 0;   // G (main record only)
    std::vector<uint32_t> parameterSlots;
    std::vector<ConstantPair> constants;
    uint32_t dataOffset = 0;    // image offset of the data area
    uint32_t codeOffset = 0;    // image offset of the first instruction
};

struct ExternalRecord {
    uint32_t offset = 0;
    uint32_t dllKey = 0, nameKey = 0;
    uint32_t resultType = 0;               // 1 integer, 2 string, other none
    std::vector<uint32_t> parameterTypes;  // 1 integer, other string
    std::vector<ConstantPair> constants;
    uint32_t dataOffset = 0;
};

// Readers over an image of `size` bytes; nullopt when the record does not
// fit inside the image. `isMain` selects the main record's layout.
std::optional<FunctionRecord> readFunctionRecord(const uint8_t* image, uint32_t size, uint32_t offset, bool isMain);
std::optional<ExternalRecord> readExternalRecord(const uint8_t* image, uint32_t size, uint32_t offset);

// Text of a constant record at `recordOffset`, or nullopt if it runs past the image.
std::optional<std::string> readConstantText(const uint8_t* image, uint32_t size, uint32_t recordOffset);

// Number of function-table entries: entry 0 (the main record's offset) is the
// table's size in bytes. 0 when that word is not a plausible table size.
uint32_t functionCount(const uint8_t* image, uint32_t size);

// Byte length of the instruction at `offset` for the fixed-size opcodes and
// those whose length follows from their operands; 0 for NATIVE (its length is
// known only to the code) and for unknown opcodes. `argumentCount(c)` gives A
// for a command number c (or -1 if unknown). CALL and EXFUNC_CALL take P from
// the callee's record.
uint32_t instructionLength(const uint8_t* image, uint32_t size, uint32_t offset, int (*argumentCount)(uint32_t));

}  // namespace vm
