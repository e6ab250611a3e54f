/*
 * Finds a program image inside a block of bytes and decodes its records, constant texts and
 * instruction lengths. findMagic works on the whole file; the readers take a pointer to the image
 * itself and offsets counted from there. They keep no state, check each range against the image
 * size before reading it, and report a misfit as nullopt or 0. Words are copied with memcpy
 * because records can start at odd addresses.
 */
#include "vm/program_image.h"

#include <cstring>

namespace vm {

namespace {

// The offset is 64-bit so that a 32-bit value from the image plus a few bytes cannot wrap round
// and pass the check. On failure `value` is left untouched.
bool readWord(const uint8_t* image, uint32_t size, uint64_t offset, uint32_t& value)
{
    if (offset + 4 > size)
        return false;
    std::memcpy(&value, image + offset, 4);
    return true;
}

bool readPairs(const uint8_t* image, uint32_t size, uint64_t at, uint32_t count, std::vector<ConstantPair>& pairs)
{
    // Checked before the resize, so a garbage count fails here instead of asking for gigabytes.
    if (at + uint64_t(count) * 8 > size)
        return false;
    pairs.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(&pairs[i].slot, image + at + 8 * i, 4);
        std::memcpy(&pairs[i].offset, image + at + 8 * i + 4, 4);
    }
    return true;
}

// Skips the K constant records of a data area by their length words.
bool skipData(const uint8_t* image, uint32_t size, uint64_t& at, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length;
        if (!readWord(image, size, at, length))
            return false;
        // A record with length 6 takes 16 + 6 = 22 bytes. Ending exactly at the image's end is
        // still accepted.
        at += stringHeaderSize + uint64_t(length);
        if (at > size)
            return false;
    }
    return true;
}

}  // namespace

std::optional<size_t> findMagic(std::span<const uint8_t> bytes)
{
    if (bytes.size() < magicLength)
        return std::nullopt;
    // The loop bound keeps all 22 bytes of a candidate inside the file, which makes the reads at p
    // + 14 and p + 15 valid.
    for (size_t p = 0; p + magicLength <= bytes.size(); ++p) {
        // Compared one letter at a time against separate values.
        if (bytes[p] != 0x4B || bytes[p + 1] != 0x56 || bytes[p + 2] != 0x58)
            continue;
        if (bytes[p + 14] == 0x4B && bytes[p + 15] == 0x4F)
            return p;
    }
    return std::nullopt;
}

std::optional<FunctionRecord> readFunctionRecord(const uint8_t* image, uint32_t size, uint32_t offset, bool isMain)
{
    FunctionRecord r;
    r.offset = offset;
    uint64_t at = offset;
    uint32_t count = 0;
    if (!readWord(image, size, at + 8, r.frameSlots))
        return std::nullopt;
    if (isMain) {
        if (!readWord(image, size, at + 12, r.globalSlots) || !readWord(image, size, at + 20, count))
            return std::nullopt;
        at += 24;
    } else {
        // With 2 parameters, their pairs fill +20 to +35, 8 bytes are passed over, the constant
        // count is at +44 and the constant pairs start at +48. The 12 in the check covers the
        // passed-over bytes and the count.
        uint32_t params;
        if (!readWord(image, size, at + 16, params) || at + 20 + uint64_t(params) * 8 + 12 > size)
            return std::nullopt;
        r.parameterSlots.resize(params);
        for (uint32_t i = 0; i < params; ++i)
            std::memcpy(&r.parameterSlots[i], image + at + 20 + 8 * uint64_t(i), 4);
        at += 20 + uint64_t(params) * 8 + 8;
        if (!readWord(image, size, at, count))
            return std::nullopt;
        at += 4;
    }
    if (!readPairs(image, size, at, count, r.constants))
        return std::nullopt;
    at += uint64_t(count) * 8;
    r.dataOffset = uint32_t(at);
    // Each constant pair has one data record, so walking `count` records leaves `at` on the first
    // instruction.
    if (!skipData(image, size, at, count))
        return std::nullopt;
    r.codeOffset = uint32_t(at);
    return r;
}

std::optional<ExternalRecord> readExternalRecord(const uint8_t* image, uint32_t size, uint32_t offset)
{
    ExternalRecord r;
    r.offset = offset;
    uint64_t at = offset;
    uint32_t params, count;
    if (!readWord(image, size, at, r.dllKey) || !readWord(image, size, at + 4, r.nameKey) ||
        !readWord(image, size, at + 16, params) || !readWord(image, size, at + 24, r.resultType))
        return std::nullopt;
    if (at + 28 + uint64_t(params) * 8 + 4 > size)
        return std::nullopt;
    // Of each 8-byte parameter entry only the second word, the type, is kept; function records
    // keep the first, the slot.
    r.parameterTypes.resize(params);
    for (uint32_t j = 0; j < params; ++j)
        std::memcpy(&r.parameterTypes[j], image + at + 28 + 8 * uint64_t(j) + 4, 4);
    at += 28 + uint64_t(params) * 8;
    if (!readWord(image, size, at, count))
        return std::nullopt;
    at += 4;
    if (!readPairs(image, size, at, count, r.constants))
        return std::nullopt;
    r.dataOffset = uint32_t(at + uint64_t(count) * 8);
    return r;
}

std::optional<std::string> readConstantText(const uint8_t* image, uint32_t size, uint32_t recordOffset)
{
    uint32_t length;
    uint64_t textOffset = uint64_t(recordOffset) + stringTextOffset;
    if (!readWord(image, size, uint64_t(recordOffset) + stringLengthOffset, length) || textOffset + length > size)
        return std::nullopt;
    const char* text = reinterpret_cast<const char*>(image + textOffset);
    // The stored length counts the terminating zero, so strnlen drops it: length 6 holding "Hello"
    // gives 5 characters. Text without a zero stops at the length.
    return std::string(text, strnlen(text, length));
}

uint32_t functionCount(const uint8_t* image, uint32_t size)
{
    uint32_t first;
    // A first word of 40 means 10 entries, main record included. The upper bound keeps the whole
    // table inside the image.
    if (!readWord(image, size, 0, first) || first == 0 || first % 4 != 0 || first > size)
        return 0;
    return first / 4;
}

uint32_t instructionLength(const uint8_t* image, uint32_t size, uint32_t offset, int (*argumentCount)(uint32_t))
{
    uint32_t word;
    if (!readWord(image, size, offset, word))
        return 0;
    // Only the low byte of the word selects the opcode.
    switch (word & 0xFF) {
    case opReturn:
    case opEndFunction: return 4;
    case opStrAssign:
    case opStrConcat: return 24;
    case opStrCompare: return 28;
    case opCall:
    case opExfuncCall: {
        // Every record keeps its parameter count at +16, so the operand count
        // follows from the callee named by the first operand.
        uint32_t function, record, params;
        // Limiting params to size / 4 keeps 4 * params from overflowing on a garbage record.
        if (!readWord(image, size, offset + 4, function) || function >= functionCount(image, size) ||
            !readWord(image, size, uint64_t(function) * 4, record) || !readWord(image, size, uint64_t(record) + 16, params) ||
            params > size / 4)
            return 0;
        return 12 + 4 * params;
    }
    case opCommand: {
        uint32_t command;
        if (!readWord(image, size, offset + 4, command) || argumentCount == nullptr)
            return 0;
        int a = argumentCount(command);
        // A command with 3 arguments is 12 + 12 = 24 bytes long.
        return a < 0 ? 0 : 12 + 4 * uint32_t(a);
    }
    default: return 0;
    }
}

}  // namespace vm
