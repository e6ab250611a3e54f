#include "platform/os/program_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/os/text_codec.h"
#include "platform/os/text_codec_utf8.h"

namespace platform {

namespace {

// Folder listings kept for case-insensitive lookups; a game touches few folders.
constexpr size_t maxListings = 32;
// A listing made within this time of its folder's last change may miss a
// change made in the same tick of a coarse file-system clock (or of a file
// system with 2-second times).
constexpr int64_t racyWindowNs = 2'000'000'000;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Characters no name component can hold on the platform programs were written
// for; the host would accept most of them, which would make names that the
// program's own platform refuses work here.
bool isForbiddenInName(unsigned char c, bool pattern)
{
    if (c < 0x20)
        return true;
    switch (c) {
    case '<': case '>': case ':': case '"': case '|': return true;
    case '?': case '*': return !pattern;
    default: return false;
    }
}

std::string joinPath(const std::string& folder, std::string_view name)
{
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out = folder;
    if (out.empty() || out.back() != '/')
        out += '/';
    out.append(name);
    return out;
}

std::string parentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// An absolute path without a trailing slash (except the root itself).
std::string normalizedFolder(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path.empty() ? std::string("/") : path;
}

// Whether `path` lies strictly inside `folder` (both absolute, normalised).
bool isBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path.size() > 1;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The host name a program reaches by the name a search gives it for `hostName`:
// the name itself, unless the host spelt it in a way no program name maps to
// (a Latin-1 name, Shift-JIS bytes unpacked as they were); listings key and
// match entries by it, so every name a search gives opens the entry it listed.
std::string reachableName(std::string_view hostName) { return sjisNameToHost(hostNameToSjis(hostName)); }

// One code point of UTF-8 at `i` (advanced past it); a byte that starts no
// well-formed sequence stands for itself in the U+DC80.. range, so it still
// compares equal only to itself.
uint32_t decodeNameChar(std::string_view s, size_t& i)
{
    Utf8Char c = decodeUtf8Char(s, i);
    if (!c.wellFormed)
        return 0xDC00u | static_cast<unsigned char>(s[i++]);
    i += c.length;
    return c.codePoint;
}

void encodeNameChar(uint32_t cp, std::string& out)
{
    if (cp >= 0xDC80 && cp <= 0xDCFF)
        out += char(cp & 0xFF);  // a stray byte kept as itself
    else
        appendUtf8(cp, out);
}

// Upper case as the platform's file systems compare names, for the letters
// Shift-JIS names can hold (and Latin-1, which host names may).
uint32_t foldCase(uint32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c < 0xE0)
        return c;
    if (c <= 0xFE && c != 0xF7)
        return c - 32;                                 // à..þ
    if (c >= 0x3B1 && c <= 0x3C9)
        return c == 0x3C2 ? 0x3A3 : c - 32;            // Greek α..ω, final ς → Σ
    if (c >= 0x430 && c <= 0x44F)
        return c - 32;                                 // Cyrillic а..я
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;                                 // Cyrillic ѐ..џ
    if (c >= 0x2170 && c <= 0x217F)
        return c - 16;                                 // small Roman numerals
    if (c >= 0xFF41 && c <= 0xFF5A)
        return c - 32;                                 // full-width ａ..ｚ
    return c;
}

std::vector<uint32_t> foldedCodePoints(std::string_view s)
{
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        out.push_back(foldCase(decodeNameChar(s, i)));
    return out;
}

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool statPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// The components between separators; runs of separators count as one.
std::vector<std::string_view> splitComponents(std::string_view text)
{
    std::vector<std::string_view> out;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        if (end > i)
            out.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// Reads a folder's entries (without "." and "..") into `entries` and their
// folded names into `byFoldedName`, sorted by folded name, then spelling.
bool scanFolder(const std::string& folder, std::vector<FolderEntry>& entries,
                std::unordered_map<std::string, size_t>& byFoldedName)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    int dirFd = dirfd(dir);
    std::vector<std::pair<std::string, FolderEntry>> keyed;
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat target {};
            isFolder = fstatat(dirFd, e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        keyed.push_back({foldNameCase(reachableName(name)), FolderEntry{std::string(name), isFolder}});
    }
    closedir(dir);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    entries.reserve(keyed.size());
    byFoldedName.reserve(keyed.size());
    for (auto& [key, entry] : keyed) {
        byFoldedName.emplace(std::move(key), entries.size());
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Case folding and wildcards

std::string foldNameCase(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();)
        encodeNameChar(foldCase(decodeNameChar(name, i)), out);
    return out;
}

bool matchesWildcard(std::string_view pattern, std::string_view name)
{
    if (pattern == "*")
        return true;
    // The pattern becomes an expression of literals and four wildcards, the
    // way the platform's searches have always rewritten it.
    enum : uint32_t { star = 0x110000, dosStar, dosQm, dosDot };
    std::vector<uint32_t> p = foldedCodePoints(pattern);
    std::vector<uint32_t> expr(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        uint32_t next = i + 1 < p.size() ? p[i + 1] : 0;
        bool atEnd = i + 1 == p.size();
        if (p[i] == '?')
            expr[i] = dosQm;
        else if (p[i] == '*')
            expr[i] = next == '.' ? dosStar : star;
        else if (p[i] == '.' && (atEnd || next == '?' || next == '*'))
            expr[i] = dosDot;
        else
            expr[i] = p[i];
    }
    std::vector<uint32_t> n = foldedCodePoints(name);
    size_t nameLength = n.size();
    size_t lastDot = nameLength;  // a dosStar never passes the name's last dot
    for (size_t i = nameLength; i-- > 0;)
        if (n[i] == '.') {
            lastDot = i;
            break;
        }

    // below[s]: expression from e + 1 matches name from s; row[s]: from e.
    std::vector<char> below(nameLength + 1, 0), row(nameLength + 1, 0);
    below[nameLength] = 1;
    for (size_t e = expr.size(); e-- > 0;) {
        for (size_t s = nameLength + 1; s-- > 0;) {
            bool end = s == nameLength;
            bool m = false;
            switch (expr[e]) {
            case star: m = below[s] || (!end && row[s + 1]); break;
            case dosStar: m = below[s] || (s < lastDot && row[s + 1]); break;
            case dosQm: m = (end || n[s] == '.') ? below[s] : below[s + 1]; break;
            case dosDot: m = end ? below[s] : (n[s] == '.' && below[s + 1]); break;
            default: m = !end && n[s] == expr[e] && below[s + 1]; break;
            }
            row[s] = m;
        }
        std::swap(below, row);
    }
    return below[0] != 0;
}

// ---------------------------------------------------------------------------
// Resolving names

struct ProgramPaths::ParsedName {
    std::string base;                     // host folder the components start from
    std::vector<std::string> components;  // UTF-8, "." and ".." applied
    std::string pattern;                  // last component of a search pattern
    bool driveAbsolute = false;           // started at the drive's root
    bool wantsFolder = false;             // ended with a separator
};

ProgramPaths::ProgramPaths(std::string driveRoot, std::string currentFolder, std::string rootFolder)
    : driveRoot_(normalizedFolder(std::move(driveRoot))),
      currentFolder_(normalizedFolder(std::move(currentFolder))),
      rootFolder_(rootFolder.empty() ? driveRoot_ : normalizedFolder(std::move(rootFolder)))
{
    if (rootFolder_ != driveRoot_ && !isBelow(driveRoot_, rootFolder_))
        rootFolder_ = driveRoot_;
}

bool ProgramPaths::holdsDriveRoot(const std::string& hostPath) const
{
    return hostPath == driveRoot_ || isBelow(driveRoot_, hostPath);
}

std::optional<ProgramPaths::ParsedName> ProgramPaths::parse(std::string_view sjisName, bool pattern) const
{
    if (sjisName.empty() || sjisName.size() > maxProgramNameBytes)
        return std::nullopt;
    std::string text = sjisNameToHost(sjisName);
    size_t at = 0;
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        if (text[0] != 'c' && text[0] != 'C')
            return std::nullopt;  // the only drive is C:
        at = 2;
    }
    ParsedName parsed;
    parsed.driveAbsolute = at < text.size() && isSeparator(text[at]);
    parsed.base = parsed.driveAbsolute ? driveRoot_ : currentFolder_;
    parsed.wantsFolder = text.size() > at && isSeparator(text.back());

    std::vector<std::string_view> raw = splitComponents(std::string_view(text).substr(at));
    if (pattern) {
        if (raw.empty() || parsed.wantsFolder)
            return std::nullopt;  // a search needs a last component to match
        parsed.pattern = std::string(raw.back());
        raw.pop_back();
        for (char c : parsed.pattern)
            if (isForbiddenInName(static_cast<unsigned char>(c), true))
                return std::nullopt;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        std::string_view c = raw[i];
        if (c == ".")
            continue;
        if (c == "..") {
            if (!parsed.components.empty())
                parsed.components.pop_back();
            else if (!parsed.driveAbsolute && isBelow(parsed.base, rootFolder_))
                parsed.base = parentOf(parsed.base);
            continue;  // at the drive's root and at the root folder ".." stays there
        }
        if (i + 1 == raw.size() && !pattern && !parsed.wantsFolder) {
            // The platform drops trailing dots and blanks from a name's end.
            while (!c.empty() && (c.back() == '.' || c.back() == ' '))
                c.remove_suffix(1);
            if (c.empty())
                continue;
        }
        for (char ch : c)
            if (isForbiddenInName(static_cast<unsigned char>(ch), false))
                return std::nullopt;
        parsed.components.emplace_back(c);
    }
    return parsed;
}

std::optional<HostName> ProgramPaths::resolve(std::string_view sjisName, NameUse use)
{
    std::optional<ParsedName> parsed = parse(sjisName, false);
    if (!parsed)
        return std::nullopt;
    std::optional<HostName> name = walk(*parsed, parsed->components.size(), use);
    if (name && name->exists && parsed->wantsFolder && !name->isFolder)
        return std::nullopt;
    return name;
}

std::optional<HostName> ProgramPaths::walk(const ParsedName& parsed, size_t count, NameUse use)
{
    HostName out;
    out.driveRoot = parsed.driveAbsolute && count == 0;
    if (count > 0)
        out.spelling = parsed.components[count - 1];
    struct stat st {};

    // Names usually exist as spelt: one look settles them.
    std::string exact = parsed.base;
    for (size_t i = 0; i < count; ++i)
        exact = joinPath(exact, parsed.components[i]);
    if (statPath(exact, st)) {
        out.path = std::move(exact);
        out.exists = true;
        out.isFolder = S_ISDIR(st.st_mode);
        return out;
    }
    if (count == 0)
        return std::nullopt;

    std::string path = parsed.base;
    bool exactSoFar = true;
    for (size_t i = 0; i < count; ++i) {
        const std::string& component = parsed.components[i];
        bool last = i + 1 == count;
        std::string next = joinPath(path, component);
        // When every folder above matched as spelt, the exact last name was looked for already.
        if (!(last && exactSoFar) && statPath(next, st)) {
            path = std::move(next);
            out.isFolder = S_ISDIR(st.st_mode);
            if (!last && !out.isFolder)
                return std::nullopt;
            continue;
        }
        exactSoFar = false;
        if (const FolderEntry* entry = findFolded(path, component)) {
            out.isFolder = entry->isFolder;
            path = joinPath(path, entry->name);
            if (!last && !out.isFolder)
                return std::nullopt;  // a file cannot hold entries
            continue;
        }
        if (last && use == NameUse::NewEntry) {
            out.path = std::move(next);
            out.exists = false;
            out.isFolder = false;
            return out;
        }
        return std::nullopt;
    }
    out.path = std::move(path);
    out.exists = true;
    return out;
}

std::optional<std::vector<FolderEntry>> ProgramPaths::findMatches(std::string_view sjisPattern)
{
    std::optional<ParsedName> parsed = parse(sjisPattern, true);
    if (!parsed)
        return std::nullopt;
    std::optional<HostName> folder = walk(*parsed, parsed->components.size(), NameUse::Existing);
    if (!folder || !folder->isFolder)
        return std::nullopt;
    const Listing* list = listing(folder->path, true);
    if (list == nullptr)
        return std::nullopt;
    std::vector<FolderEntry> found;
    // A drive's root has no "." and ".." entries; every other folder lists them first.
    if (!folder->driveRoot)
        for (const char* dots : {".", ".."})
            if (matchesWildcard(parsed->pattern, dots))
                found.push_back({dots, true});
    for (const FolderEntry& e : list->entries)
        if (matchesWildcard(parsed->pattern, reachableName(e.name)))
            found.push_back(e);
    return found;
}

void ProgramPaths::forgetFolder(const std::string& hostFolder) { listings_.erase(normalizedFolder(hostFolder)); }

void ProgramPaths::forgetParentOf(const std::string& hostPath) { listings_.erase(parentOf(hostPath)); }

const FolderEntry* ProgramPaths::findFolded(const std::string& folder, std::string_view component)
{
    const Listing* list = listing(folder, false);
    if (list == nullptr)
        return nullptr;
    std::string key = foldNameCase(component);
    auto it = list->byFoldedName.find(key);
    if (it == list->byFoldedName.end() && list->racy) {
        list = listing(folder, true);
        if (list == nullptr)
            return nullptr;
        it = list->byFoldedName.find(key);
    }
    return it == list->byFoldedName.end() ? nullptr : &list->entries[it->second];
}

const ProgramPaths::Listing* ProgramPaths::listing(const std::string& folder, bool current)
{
    struct stat st {};
    if (!statPath(folder, st) || !S_ISDIR(st.st_mode)) {
        listings_.erase(folder);
        return nullptr;
    }
    auto it = listings_.find(folder);
    if (it != listings_.end()) {
        Listing& l = it->second;
        if (l.device == uint64_t(st.st_dev) && l.inode == uint64_t(st.st_ino) &&
            l.modifiedNs == nanoseconds(st.st_mtim) && l.changedNs == nanoseconds(st.st_ctim) && !(current && l.racy)) {
            l.lastUse = ++useCounter_;
            return &l;
        }
    }

    Listing fresh;
    fresh.device = uint64_t(st.st_dev);
    fresh.inode = uint64_t(st.st_ino);
    fresh.modifiedNs = nanoseconds(st.st_mtim);
    fresh.changedNs = nanoseconds(st.st_ctim);
    if (!scanFolder(folder, fresh.entries, fresh.byFoldedName))
        return nullptr;
    fresh.racy = nowNs() - std::max(fresh.modifiedNs, fresh.changedNs) < racyWindowNs;
    fresh.lastUse = ++useCounter_;

    if (it == listings_.end() && listings_.size() >= maxListings) {
        auto oldest = std::min_element(listings_.begin(), listings_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        listings_.erase(oldest);
    }
    Listing& stored = listings_[folder];
    stored = std::move(fresh);
    return &stored;
}

}  // namespace platform
