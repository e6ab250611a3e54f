#include "platform/os/registry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/os/text_codec.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr char fileHeader[] =
    "; Registry values written by Vindara programs (UTF-8). Each [section] is a key;\n"
    "; each line \"name\"=\"text\" is a value, with \\\\, \\\" and \\xNN for a backslash,\n"
    "; a quote and a raw Shift-JIS byte.\n";

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

void appendEscapedByte(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += hexDigit(byte >> 4);
    out += hexDigit(byte);
}

// A quoted field for Shift-JIS bytes: readable UTF-8 when the bytes convert
// there and back unchanged, else ASCII with every other byte escaped.
std::string quoteField(std::string_view sjis)
{
    std::string utf8 = sjisToUtf8(sjis);
    bool exact = utf8ToSjis(utf8) == sjis;
    std::string_view source = exact ? std::string_view(utf8) : sjis;
    std::string out = "\"";
    for (char c : source) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F || (!exact && byte >= 0x80)) {
            appendEscapedByte(out, byte);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted field starting at text[at] back into Shift-JIS bytes; `at`
// moves past the closing quote. Nothing when the field is malformed.
std::optional<std::string> unquoteField(std::string_view text, size_t& at)
{
    if (at >= text.size() || text[at] != '"')
        return std::nullopt;
    std::string out, literal;  // literal: UTF-8 not yet converted
    auto flush = [&] {
        out += utf8ToSjis(literal);
        literal.clear();
    };
    for (size_t i = at + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            flush();
            at = i + 1;
            return out;
        }
        if (c != '\\') {
            literal += c;
            continue;
        }
        if (i + 1 >= text.size())
            return std::nullopt;
        char e = text[++i];
        if (e == '\\' || e == '"') {
            literal += e;
        } else if (e == 'x' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            flush();
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Names compare like registry names: single-byte letters without regard to
// case, double-byte characters exactly (their trail bytes may look like letters).
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (isSjisLeadByte(x) && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; };
        if (fold(x) != fold(y))
            return false;
    }
    return true;
}

std::string_view withoutCarriageReturn(std::string_view line)
{
    return (!line.empty() && line.back() == '\r') ? line.substr(0, line.size() - 1) : line;
}

// The key path of a section header line, or nothing for any other line.
std::optional<std::string_view> sectionOf(std::string_view line)
{
    line = withoutCarriageReturn(line);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return std::nullopt;
    return line.substr(1, line.size() - 2);
}

struct ValueLine {
    std::string name, value;
};

std::optional<ValueLine> valueOf(std::string_view line)
{
    line = withoutCarriageReturn(line);
    size_t at = 0;
    auto name = unquoteField(line, at);
    if (!name || at >= line.size() || line[at] != '=')
        return std::nullopt;
    ++at;
    auto value = unquoteField(line, at);
    if (!value || at != line.size())
        return std::nullopt;
    return ValueLine{*name, *value};
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

// The whole file, or nothing when it cannot be read; a missing file is empty.
std::optional<std::string> readWhole(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return text;
}

// The lines with the value set: replaced in place, added at the end of its
// key's section, or added with a new section at the end.
void setValue(std::vector<std::string>& lines, std::string_view key, std::string_view name, std::string_view value)
{
    size_t section = lines.size();
    for (size_t i = 0; i < lines.size() && section == lines.size(); ++i) {
        auto path = sectionOf(lines[i]);
        if (path && sameName(*path, key))
            section = i;
    }
    if (section == lines.size()) {
        if (lines.empty())
            lines = splitLines(fileHeader);
        else if (!withoutCarriageReturn(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + std::string(key) + "]");
        lines.push_back(quoteField(name) + "=" + quoteField(value));
        return;
    }
    size_t insertAt = section + 1;
    for (size_t i = section + 1; i < lines.size() && !sectionOf(lines[i]); ++i) {
        auto existing = valueOf(lines[i]);
        if (!existing)
            continue;
        if (sameName(existing->name, name)) {
            lines[i] = quoteField(existing->name) + "=" + quoteField(value);
            return;
        }
        insertAt = i + 1;
    }
    lines.insert(lines.begin() + long(insertAt), quoteField(name) + "=" + quoteField(value));
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Writes the text beside the file and renames it over the file, so a reader
// sees the old file or the new one, never half of one. There is no sync: like
// the registry it stands in for, values reach the disk lazily, and a crash of
// the machine may cost the latest of them.
bool replaceFile(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".tmp-" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, text);
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

// Holds the exclusive lock of the registry file for its lifetime. The lock
// is on a file of its own, since the registry file is replaced on each write.
class RegistryLock {
public:
    explicit RegistryLock(const std::string& path)
    {
        fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        int r;
        while ((r = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RegistryLock()
    {
        if (fd_ >= 0)
            close(fd_);  // closing releases the lock
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

std::string registryFilePath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/vindara/registry";
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr && home[0] == '/' ? home : "";
    if (homeFolder.empty()) {
        passwd* entry = getpwuid(geteuid());
        if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
            homeFolder = entry->pw_dir;
    }
    return homeFolder.empty() ? std::string() : homeFolder + "/.config/vindara/registry";
}

bool writeRegistryValue(const std::string& path, std::string_view key, std::string_view name, std::string_view value)
{
    if (path.empty())
        return false;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    RegistryLock lock(path);
    if (!lock.held())
        return false;
    auto text = readWhole(path);
    if (!text)
        return false;
    std::vector<std::string> lines = splitLines(*text);
    setValue(lines, key, name, value);
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return replaceFile(path, out);
}

std::optional<std::string> readRegistryValue(const std::string& path, std::string_view key, std::string_view name)
{
    auto text = readWhole(path);
    if (!text)
        return std::nullopt;
    bool inKey = false;
    for (const std::string& line : splitLines(*text)) {
        if (auto section = sectionOf(line)) {
            inKey = sameName(*section, key);
            continue;
        }
        if (!inKey)
            continue;
        if (auto v = valueOf(line); v && sameName(v->name, name))
            return v->value;
    }
    return std::nullopt;
}

}  // namespace platform
