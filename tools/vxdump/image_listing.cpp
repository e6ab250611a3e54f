// The listing's format (stable; tests and scripts grep it):
//   function table: F entries
//     function f: record 0xOFF main|user|external|unreadable
//   function f main: record 0xOFF frame N globals G constants K code 0xOFF
//   function f user: record 0xOFF frame N params P [slots S, ...] constants K code 0xOFF
//   function f external: record 0xOFF dll "x" symbol "y" result int|string|none params int, string
//     slot S offset O: "text" (length L)
//   0000OFFS: mnemonic operands          VM instructions, written as vxasm source
//       0000OFFS: x86 instruction        native code, indented
//   error: ...                           anything that cannot be read
// Constant texts are shown in UTF-8; control bytes and '"' are escaped,
// backslashes are left alone so that paths read as the program wrote them.
#include "image_listing.h"

#include "code_listing.h"

#include "platform/os/text_codec.h"
#include "vm/command_table.h"
#include "vm/program_image.h"

#include <cstdarg>
#include <cstring>
#include <optional>
#include <vector>

namespace vxdump {

namespace {

using vm::ConstantPair;

// Produces the whole listing of an image: the function table first, then a block for each function
// with its header, constants and code. Lister::run classifies every table entry before it prints
// any block, because nextRecord needs all record offsets to tell where a function's code must end.
// Each block then goes through header, which branches to externalHeader for external records, and
// main and user functions continue into listCode. Errors are written into the listing and
// remembered in failed_, so one bad record or constant does not keep the others from being shown.
enum class RecordKind { Main, User, External, Unreadable };

// At most one of the two optionals is set, and kind tells which: user for Main and User, external
// for External, neither for Unreadable. Code that dereferences them relies on this.
struct Function {
    uint32_t number = 0;
    uint32_t offset = 0;
    RecordKind kind = RecordKind::Unreadable;
    std::optional<vm::FunctionRecord> user;
    std::optional<vm::ExternalRecord> external;
};

std::string escaped(const std::string& sjis)
{
    std::string text = platform::sjisToUtf8(sjis), out;
    // Going byte by byte is sound because every byte of a multi-byte UTF-8 character is 0x80 or
    // higher. The unsigned type matters: as negative values those bytes would pass the control
    // test below and be escaped.
    for (unsigned char c : text) {
        char buffer[8];
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out;
}

const char* kindName(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Main: return "main";
    case RecordKind::User: return "user";
    case RecordKind::External: return "external";
    case RecordKind::Unreadable: break;
    }
    return "unreadable";
}

class Lister {
public:
    Lister(const uint8_t* image, uint32_t size, csh capstone, std::string& out)
        : image_(image), size_(size), capstone_(capstone), out_(out) {}

    bool run();

private:
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t word(uint32_t offset) const;
    Function classify(uint32_t number, uint32_t offset) const;
    uint32_t nextRecord(uint32_t offset) const;
    void header(const Function& f);
    void externalHeader(uint32_t number, const vm::ExternalRecord& e);
    void constants(const std::vector<ConstantPair>& pairs, uint32_t dataOffset);

    const uint8_t* image_;
    uint32_t size_;
    csh capstone_;
    std::string& out_;
    // Indexed by function number, and complete before nextRecord is first called.
    std::vector<Function> functions_;
    // Set by error and by a failed code listing, and not cleared again, so run returns false if
    // anything went wrong on the way.
    bool failed_ = false;
};

void Lister::print(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out_ += line;
    out_ += '\n';
}

// Marks the listing as failed besides writing the line, so a caller needs no step of its own for
// that.
void Lister::error(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out_ += "error: ";
    out_ += line;
    out_ += '\n';
    failed_ = true;
}

// Callers check the bounds first.
uint32_t Lister::word(uint32_t offset) const
{
    uint32_t value;
    std::memcpy(&value, image_ + offset, 4);
    return value;
}

bool hasKey(const std::vector<ConstantPair>& pairs, uint32_t key)
{
    for (const ConstantPair& p : pairs)
        if (p.slot == key)
            return true;
    return false;
}

// External records start with two nonzero keys that name constant pairs;
// user records hold 0 in both words.
Function Lister::classify(uint32_t number, uint32_t offset) const
{
    Function f;
    f.number = number;
    f.offset = offset;
    // Entry 0 is read only as the main program; its first words are not tested for external keys.
    if (number == 0) {
        f.user = vm::readFunctionRecord(image_, size_, offset, true);
        f.kind = f.user ? RecordKind::Main : RecordKind::Unreadable;
        return f;
    }
    // Two nonzero words are only a hint. The record counts as external once it can be read and
    // both keys are found among its constants. The sum is 64 bits wide so that a large table
    // offset cannot wrap.
    if (uint64_t(offset) + 8 <= size_ && word(offset) != 0 && word(offset + 4) != 0) {
        f.external = vm::readExternalRecord(image_, size_, offset);
        if (f.external && hasKey(f.external->constants, f.external->dllKey) &&
            hasKey(f.external->constants, f.external->nameKey)) {
            f.kind = RecordKind::External;
            return f;
        }
        // Drops the failed attempt before the record is tried as a user function, so that both
        // optionals are not set together.
        f.external.reset();
    }
    f.user = vm::readFunctionRecord(image_, size_, offset, false);
    f.kind = f.user ? RecordKind::User : RecordKind::Unreadable;
    return f;
}

// Table order need not follow image order, so this searches for the nearest higher offset. With
// records at 0x40, 0x100 and 0x80, the one at 0x40 ends at 0x80. Unreadable records count as
// limits too, entries sharing the same offset do not, and the last record ends at the image size.
uint32_t Lister::nextRecord(uint32_t offset) const
{
    uint32_t next = size_;
    for (const Function& f : functions_)
        if (f.offset > offset && f.offset < next)
            next = f.offset;
    return next;
}

bool Lister::run()
{
    uint32_t count = vm::functionCount(image_, size_);
    if (count == 0) {
        error("the function table's first word is not a table size (image of %u bytes)", size_);
        return false;
    }
    print("function table: %u entries", count);
    for (uint32_t f = 0; f < count; ++f)
        functions_.push_back(classify(f, word(4 * f)));
    for (const Function& f : functions_)
        print("  function %u: record 0x%x %s", f.number, f.offset, kindName(f.kind));
    for (const Function& f : functions_) {
        print("%s", "");
        header(f);
        // listCode has already written its own error line, so only the flag is set here; calling
        // error would report the problem twice. External functions have no user record and are
        // skipped.
        if (f.user && f.kind != RecordKind::Unreadable && !listCode(image_, size_, capstone_, f.user->codeOffset,
                                                                    nextRecord(f.offset), out_))
            failed_ = true;
    }
    return !failed_;
}

void Lister::header(const Function& f)
{
    if (f.kind == RecordKind::Unreadable)
        return error("function %u: record 0x%x does not fit in the image", f.number, f.offset);
    if (f.kind == RecordKind::External)
        return externalHeader(f.number, *f.external);
    const vm::FunctionRecord& r = *f.user;
    std::string detail;
    if (f.kind == RecordKind::Main) {
        detail = "globals " + std::to_string(r.globalSlots);
    } else {
        detail = "params " + std::to_string(r.parameterSlots.size());
        // The word slots comes with the first entry only, so a function without parameters shows
        // just params 0.
        for (size_t i = 0; i < r.parameterSlots.size(); ++i)
            detail += (i ? ", " : " slots ") + std::to_string(r.parameterSlots[i]);
    }
    print("function %u %s: record 0x%x frame %u %s constants %zu code 0x%x", f.number, kindName(f.kind), f.offset,
          r.frameSlots, detail.c_str(), r.constants.size(), r.codeOffset);
    constants(r.constants, r.dataOffset);
}

void Lister::externalHeader(uint32_t number, const vm::ExternalRecord& e)
{
    std::string dll, symbol;
    for (const ConstantPair& p : e.constants) {
        // The sum can exceed 32 bits; it is compared with the image size before being narrowed, so
        // a wrapped offset is not read.
        uint64_t at = uint64_t(e.dataOffset) + p.offset;
        std::optional<std::string> text = at < size_ ? vm::readConstantText(image_, size_, uint32_t(at)) : std::nullopt;
        // Two separate tests, because one constant may serve as both names. If several pairs share
        // a key, the last one is shown. classify has made sure that each key has a pair, so
        // neither name is left unset.
        if (p.slot == e.dllKey)
            dll = text ? escaped(*text) : "?";
        if (p.slot == e.nameKey)
            symbol = text ? escaped(*text) : "?";
    }
    // An unreadable name is reported with the constants below.
    std::string params = std::to_string(e.parameterTypes.size());
    // Type 1 is written as int and any other value as string, giving for example params 2 int,
    // string.
    for (size_t i = 0; i < e.parameterTypes.size(); ++i)
        params += std::string(i ? ", " : " ") + (e.parameterTypes[i] == 1 ? "int" : "string");
    const char* result = e.resultType == 1 ? "int" : e.resultType == 2 ? "string" : "none";
    print("function %u external: record 0x%x dll \"%s\" symbol \"%s\" result %s params %s", number, e.offset,
          dll.c_str(), symbol.c_str(), result, params.c_str());
    constants(e.constants, e.dataOffset);
}

void Lister::constants(const std::vector<ConstantPair>& pairs, uint32_t dataOffset)
{
    for (const ConstantPair& p : pairs) {
        uint64_t at = uint64_t(dataOffset) + p.offset;
        std::optional<std::string> text;
        // A constant needs 16 bytes at its offset before its text is tried: in an image of 0x200
        // bytes, one at 0x1F8 would reach 0x208 and is reported. The check also covers the length
        // word read for the output line.
        if (at + 16 <= size_)
            text = vm::readConstantText(image_, size_, uint32_t(at));
        if (!text) {
            error("slot %u offset %u: constant record at 0x%llx runs past the image", p.slot, p.offset,
                  static_cast<unsigned long long>(at));
            // Goes on with the next pair, so one broken constant does not hide the rest.
            continue;
        }
        // The length is the record's own first word, not a count of the text shown, which can
        // differ after conversion to UTF-8 and escaping.
        print("  slot %u offset %u: \"%s\" (length %u)", p.slot, p.offset, escaped(*text).c_str(), word(uint32_t(at)));
    }
}

}  // namespace

bool listImage(const uint8_t* image, uint32_t size, csh capstone, std::string& out)
{
    return Lister(image, size, capstone, out).run();
}

}  // namespace vxdump
