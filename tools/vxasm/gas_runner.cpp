// The GNU assembler as a subprocess, and a small reader of the ELF32 object
// it produces. Only .text, its symbols and its relocations matter: the image
// is the .text section byte for byte.
#include "gas_runner.h"

#include <elf.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace vxasm {

namespace fs = std::filesystem;

namespace {

// Copies a T out of the file, or returns false and leaves `value` alone when it would run past the
// end. The offset is 64 bits wide so that sums of 32-bit ELF fields do not wrap before the check,
// and memcpy spares the file's structures any need for alignment.
template <class T>
bool readAt(const std::vector<uint8_t>& file, uint64_t offset, T& value)
{
    if (offset + sizeof(T) > file.size())
        return false;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return true;
}

// A name from a string table section. The index must lie inside the section and the section inside
// the file; a name without its terminating zero is cut at the section's end.
std::optional<std::string> stringAt(const std::vector<uint8_t>& file, const Elf32_Shdr& table, uint32_t index)
{
    uint64_t start = uint64_t(table.sh_offset) + index;
    uint64_t end = uint64_t(table.sh_offset) + table.sh_size;
    if (index >= table.sh_size || end > file.size())
        return std::nullopt;
    const char* text = reinterpret_cast<const char*>(file.data() + start);
    return std::string(text, strnlen(text, size_t(end - start)));
}

// Fills `symbols` and `names` in step, one entry per table entry and in table order, because
// relocations refer to symbols by that index. The table's sh_link gives the section with the
// names.
bool readSymbols(const std::vector<uint8_t>& file, const std::vector<Elf32_Shdr>& sections, size_t symtab,
                 std::vector<Elf32_Sym>& symbols, std::vector<std::string>& names)
{
    const Elf32_Shdr& table = sections[symtab];
    if (table.sh_link >= sections.size())
        return false;
    for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= table.sh_size; at += sizeof(Elf32_Sym)) {
        Elf32_Sym sym;
        if (!readAt(file, uint64_t(table.sh_offset) + at, sym))
            return false;
        symbols.push_back(sym);
        // An unreadable name becomes empty instead of failing the read, which also keeps both
        // vectors the same length.
        names.push_back(stringAt(file, sections[table.sh_link], sym.st_name).value_or(""));
    }
    return true;
}

std::optional<std::string> readFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs `as` inside `dir`; its messages go to dir/messages.txt. Returns its exit status or -1.
int runAssembler(const fs::path& dir)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Opened before the chdir, so that a relative `dir` still resolves here.
        int log = open((dir / "messages.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 and, after a failed exec, 127 are the statuses assembleWithGas takes to mean that
        // the assembler did not run. _exit leaves the parent's copied output buffers unflushed.
        if (log < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(log, 1);
        dup2(log, 2);
        // The bare name image.s matters: `as` repeats it at the start of its messages, and
        // mapMessages looks for exactly that.
        execlp("as", "as", "--32", "-o", "image.o", "image.s", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    // An assembler ended by a signal has no exit status and counts as -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void mapMessages(const std::string& messages, const GasSource& source, std::vector<Diagnostic>& diagnostics)
{
    static const std::regex located(R"(^image\.s:(\d+): (Error|Warning): (.*)$)");
    std::istringstream in(messages);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.empty() || line.find("Assembler messages:") != std::string::npos)
            continue;
        if (!std::regex_match(line, m, located)) {
            diagnostics.push_back({0, "as: " + line});
            continue;
        }
        size_t generated = std::stoul(m[1].str());
        int sourceLine = generated >= 1 && generated <= source.sourceLines.size() ? source.sourceLines[generated - 1] : 0;
        diagnostics.push_back({sourceLine, m[3].str(), m[2].str() == "Warning"});
    }
}

// Source line of the native line whose code holds `offset`.
int lineOfOffset(const ObjectCode& object, uint32_t offset)
{
    const std::string prefix = lineMarkerPrefix;
    uint32_t bestOffset = 0;
    int bestLine = 0;
    for (const auto& [name, value] : object.symbols) {
        if (name.rfind(prefix, 0) != 0 || value > offset)
            continue;
        int line = std::atoi(name.c_str() + prefix.size());
        // Several lines (a label, then its instruction) can share an offset: the last one holds the code.
        if (bestLine == 0 || value > bestOffset || (value == bestOffset && line > bestLine)) {
            bestOffset = value;
            bestLine = line;
        }
    }
    return bestLine;
}

// `as` has already resolved differences between labels in .text, so a relocation that remains is
// an error here. Bytes in other sections are errors too, because only .text becomes the image.
bool checkObject(const ObjectCode& object, std::vector<Diagnostic>& diagnostics)
{
    for (const ObjectRelocation& r : object.relocations) {
        int line = lineOfOffset(object, r.offset);
        if (r.undefined)
            diagnostics.push_back({line, "undefined label '" + r.symbol + "'"});
        else
            diagnostics.push_back({line, "the absolute address of a label" + (r.symbol.empty() ? "" : " '" + r.symbol + "'") +
                                             " needs a relocation; images are position independent "
                                             "(use jumps, or LABEL - __image for an image offset)"});
    }
    for (const std::string& name : object.otherSections)
        diagnostics.push_back({0, "native code put bytes into section " + name + "; everything must stay in .text"});
    return object.relocations.empty() && object.otherSections.empty();
}

}  // namespace

std::optional<ObjectCode> readObject(const std::vector<uint8_t>& file)
{
    Elf32_Ehdr header;
    // The read comes first, since the other tests look at the header it fills. Requiring
    // e_shstrndx below e_shnum also rules out an empty section table.
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_REL ||
        header.e_shentsize < sizeof(Elf32_Shdr) || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    std::vector<Elf32_Shdr> sections(header.e_shnum);
    // Steps by the entry size the file states, which may be larger than Elf32_Shdr.
    for (size_t i = 0; i < sections.size(); ++i)
        if (!readAt(file, uint64_t(header.e_shoff) + i * header.e_shentsize, sections[i]))
            return std::nullopt;
    ObjectCode object;
    // 0 can stand for "not found" because section 0 of an ELF file is the reserved null section;
    // the search starts at 1 for the same reason.
    size_t text = 0, symtab = 0;
    for (size_t i = 1; i < sections.size(); ++i) {
        std::string name = stringAt(file, sections[header.e_shstrndx], sections[i].sh_name).value_or("");
        if (name == ".text")
            text = i;
        else if ((sections[i].sh_flags & SHF_ALLOC) && sections[i].sh_size > 0)
            object.otherSections.push_back(name);
        if (sections[i].sh_type == SHT_SYMTAB)
            symtab = i;
    }
    // This range check must precede the iterator arithmetic on `file` below.
    if (text == 0 || symtab == 0 || uint64_t(sections[text].sh_offset) + sections[text].sh_size > file.size())
        return std::nullopt;
    object.text.assign(file.begin() + sections[text].sh_offset,
                       file.begin() + sections[text].sh_offset + sections[text].sh_size);
    std::vector<Elf32_Sym> symbols;
    std::vector<std::string> names;
    if (!readSymbols(file, sections, symtab, symbols, names))
        return std::nullopt;
    for (size_t i = 0; i < symbols.size(); ++i)
        if (symbols[i].st_shndx == text && ELF32_ST_TYPE(symbols[i].st_info) != STT_SECTION)
            object.symbols.push_back({names[i], symbols[i].st_value});
    // For SHT_REL sections sh_info names the section being patched; relocations of other sections
    // do not touch the image.
    for (const Elf32_Shdr& rel : sections) {
        if (rel.sh_type != SHT_REL || rel.sh_info != text)
            continue;
        for (uint32_t at = 0; at + sizeof(Elf32_Rel) <= rel.sh_size; at += sizeof(Elf32_Rel)) {
            Elf32_Rel entry;
            if (!readAt(file, uint64_t(rel.sh_offset) + at, entry))
                return std::nullopt;
            size_t index = ELF32_R_SYM(entry.r_info);
            ObjectRelocation r{entry.r_offset, {}, false};
            // A reference through a section symbol has no label to name, so `symbol` stays empty
            // and checkObject words its message without one.
            if (index < symbols.size() && ELF32_ST_TYPE(symbols[index].st_info) != STT_SECTION) {
                r.symbol = names[index];
                r.undefined = symbols[index].st_shndx == SHN_UNDEF;
            }
            object.relocations.push_back(r);
        }
    }
    return object;
}

std::optional<std::vector<uint8_t>> assembleWithGas(const GasSource& source, std::vector<Diagnostic>& diagnostics)
{
    std::error_code ignored;
    // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path(ignored) / "vxasm-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        diagnostics.push_back({0, "cannot create a temporary folder for the assembler"});
        return std::nullopt;
    }
    fs::path dir = pattern;
    std::optional<std::vector<uint8_t>> image;
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before `as` starts.
        std::ofstream(dir / "image.s", std::ios::binary) << source.text;
    }
    int status = runAssembler(dir);
    // Done before the status is looked at, so warnings are kept when assembly succeeds.
    mapMessages(readFileBytes(dir / "messages.txt").value_or(""), source, diagnostics);
    if (status == 127 || status == 126 || status < 0) {
        diagnostics.push_back({0, "cannot run the GNU assembler 'as' (binutils) from PATH"});
    } else if (status == 0) {
        std::string bytes = readFileBytes(dir / "image.o").value_or("");
        std::optional<ObjectCode> object = readObject(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        if (!object)
            diagnostics.push_back({0, "cannot read the object file written by 'as'"});
        else if (checkObject(*object, diagnostics))
            image = std::move(object->text);
    } else if (std::none_of(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& d) { return !d.warning; })) {
        diagnostics.push_back({0, "the GNU assembler failed without a message"});
    }
    // Success and failure both come through here once the folder exists; an error while removing
    // it does not change the result.
    fs::remove_all(dir, ignored);
    return image;
}

}  // namespace vxasm
