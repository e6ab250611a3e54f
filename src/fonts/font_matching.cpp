#include "fonts/font_matching.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <tuple>

#include "platform/os/font_discovery.h"
#include "platform/os/host_files.h"
#include "platform/os/text_codec_utf8.h"

namespace fonts {

namespace {

namespace fs = std::filesystem;

// Windows faces programs name, and the free families that stand in for them,
// best first. Names are compared normalised, so "ＭＳ ゴシック", "MS Gothic" and
// "msgothic" are one key. Fixed-pitch Japanese faces get fixed-pitch stand-ins
// so that text lined up in columns stays lined up.
//
// A stand-in takes the cell of the face it replaces (ascent and descent in
// ems), so a height means the same glyph size and line spacing as on
// Windows: the MS gothic and mincho faces have no internal leading (a
// 24-pixel cell holds 24-pixel characters) where the IPA fonts have some.
struct Substitution {
    std::initializer_list<const char*> faces;
    std::initializer_list<const char*> families;
    double emAscent = 0, emDescent = 0;  // 0: the stand-in's own cell
};

constexpr double msJapaneseAscent = 220.0 / 256, msJapaneseDescent = 36.0 / 256;

const Substitution substitutions[] = {
    {{"ＭＳ ゴシック", "MS Gothic"},
     {"IPAGothic", "TakaoGothic", "VL Gothic", "Noto Sans Mono CJK JP", "Noto Sans CJK JP"},
     msJapaneseAscent, msJapaneseDescent},
    {{"ＭＳ Ｐゴシック", "MS PGothic", "MS UI Gothic"},
     {"IPAPGothic", "IPAexGothic", "TakaoPGothic", "VL PGothic", "Noto Sans CJK JP"},
     msJapaneseAscent, msJapaneseDescent},
    {{"ＭＳ 明朝", "MS Mincho"}, {"IPAMincho", "TakaoMincho", "Noto Serif CJK JP"},
     msJapaneseAscent, msJapaneseDescent},
    {{"ＭＳ Ｐ明朝", "MS PMincho"}, {"IPAPMincho", "IPAexMincho", "TakaoPMincho", "Noto Serif CJK JP"},
     msJapaneseAscent, msJapaneseDescent},
    {{"メイリオ", "Meiryo", "Meiryo UI", "游ゴシック", "Yu Gothic", "Yu Gothic UI"},
     {"IPAPGothic", "IPAexGothic", "TakaoPGothic", "VL PGothic", "Noto Sans CJK JP"}},
    {{"游明朝", "Yu Mincho"}, {"IPAPMincho", "IPAexMincho", "TakaoPMincho", "Noto Serif CJK JP"}},
    {{"Arial", "Helvetica", "Tahoma", "Verdana", "Segoe UI", "MS Sans Serif", "Microsoft Sans Serif", "System"},
     {"Liberation Sans", "Arimo", "DejaVu Sans"},
     1854.0 / 2048, 434.0 / 2048},
    {{"Times New Roman", "Times", "MS Serif", "Georgia", "Century"},
     {"Liberation Serif", "Tinos", "DejaVu Serif"},
     1825.0 / 2048, 443.0 / 2048},
    {{"Courier New", "Courier", "Consolas", "Lucida Console", "Terminal", "Fixedsys"},
     {"Liberation Mono", "Cousine", "DejaVu Sans Mono"},
     1705.0 / 2048, 615.0 / 2048},
};

// Rows of the table above used when a face is unknown or not installed.
constexpr int fixedGothicRow = 0;
constexpr int proportionalGothicRow = 1;
constexpr int sansRow = 6;

constexpr int shiftJisCharset = 128;
constexpr int defaultCharset = 1;

// Asks the font configuration for `family` in the wanted style. With
// `exactFamily` the answer is kept only when it really is that family (the
// configuration otherwise answers with its own nearest font); `lang` narrows
// a generic request.
std::optional<FontMatch> queryFontconfig(const std::string& family, bool exactFamily, const char* lang,
                                         bool bold, bool italic)
{
    std::optional<platform::SystemFont> found = platform::matchSystemFont(family, lang, bold, italic);
    if (!found)
        return std::nullopt;
    std::string key = normaliseFaceName(family);
    bool familyOk = !exactFamily || std::any_of(found->families.begin(), found->families.end(),
                                                [&](const std::string& f) { return normaliseFaceName(f) == key; });
    if (!familyOk)
        return std::nullopt;
    FontMatch m;
    m.file = found->file;
    m.faceIndex = found->faceIndex;
    if (!found->families.empty())
        m.family = found->families.front();
    m.syntheticBold = bold && !found->bold;
    m.syntheticItalic = italic && !found->italic;
    return m;
}

std::optional<FontMatch> firstInstalled(const Substitution& row, bool bold, bool italic)
{
    for (const char* family : row.families)
        if (auto m = queryFontconfig(family, true, nullptr, bold, italic)) {
            m->emAscent = row.emAscent;
            m->emDescent = row.emDescent;
            return m;
        }
    return std::nullopt;
}

const Substitution* findSubstitution(const std::string& key)
{
    for (const Substitution& row : substitutions)
        for (const char* face : row.faces)
            if (normaliseFaceName(face) == key)
                return &row;
    return nullptr;
}

bool hasFontExtension(const fs::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// The current directory's `fonts` folder, whatever its case; empty if none.
std::string findFontsFolder()
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec)
        return {};
    for (fs::directory_iterator it(cwd, ec), end; !ec && it != end; it.increment(ec)) {
        if (normaliseFaceName(it->path().filename().string()) == "fonts" && it->is_directory(ec))
            return it->path().string();
    }
    return {};
}

}  // namespace

std::string normaliseFaceName(std::string_view utf8)
{
    std::string out;
    for (char32_t c : platform::decodeUtf8(utf8)) {
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;  // full-width ASCII
        if (c == U' ' || c == 0x3000)
            continue;
        if (c >= U'A' && c <= U'Z')
            c += U'a' - U'A';
        platform::appendUtf8(c, out);
    }
    return out;
}

std::vector<std::string> substituteFamilies(std::string_view faceUtf8)
{
    std::vector<std::string> families;
    if (const Substitution* row = findSubstitution(normaliseFaceName(faceUtf8)))
        for (const char* family : row->families)
            families.emplace_back(family);
    return families;
}

bool GameFontFolder::refresh()
{
    // Most calls find nothing changed: two stats, no directory listing.
    std::error_code ec;
    std::string directory = fs::current_path(ec).string();
    int64_t directoryTime = platform::hostModifiedNs(directory);
    int64_t folderTime = folder_.empty() ? 0 : platform::hostModifiedNs(folder_);
    if (read_ && directory == directory_ && directoryTime == directoryTimeNs_ && folderTime == folderTimeNs_)
        return false;
    read_ = true;
    directory_ = directory;
    directoryTimeNs_ = directoryTime;
    std::string folder = findFontsFolder();
    folder_ = folder;
    folderTimeNs_ = folder.empty() ? 0 : platform::hostModifiedNs(folder);
    entries_.clear();
    if (folder.empty())
        return true;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!hasFontExtension(it->path()) || !it->is_regular_file(ec))
            continue;
        for (platform::SystemFont& face : platform::describeFontFile(it->path().string())) {
            Entry entry;
            entry.file = std::move(face.file);
            entry.faceIndex = face.faceIndex;
            entry.stemKey = normaliseFaceName(it->path().stem().string());
            if (!face.families.empty())
                entry.family = face.families.front();
            for (const std::string& family : face.families)
                entry.familyKeys.push_back(normaliseFaceName(family));
            entry.bold = face.bold;
            entry.italic = face.italic;
            entries_.push_back(std::move(entry));
        }
    }
    // Directory order is arbitrary; sorting keeps the choice between equal candidates stable.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.file, a.faceIndex) < std::tie(b.file, b.faceIndex);
    });
    return true;
}

std::optional<FontMatch> GameFontFolder::find(const std::string& faceKey, bool bold, bool italic) const
{
    const Entry* best = nullptr;
    int bestScore = 0;
    for (const Entry& e : entries_) {
        bool named = e.stemKey == faceKey ||
                     std::find(e.familyKeys.begin(), e.familyKeys.end(), faceKey) != e.familyKeys.end();
        if (!named)
            continue;
        int score = 1 + (e.bold == bold ? 2 : 0) + (e.italic == italic ? 1 : 0);
        if (score > bestScore) {
            best = &e;
            bestScore = score;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    FontMatch m;
    m.file = best->file;
    m.faceIndex = best->faceIndex;
    m.family = best->family;
    m.fromGameFolder = true;
    m.syntheticBold = bold && !best->bold;
    m.syntheticItalic = italic && !best->italic;
    return m;
}

std::optional<FontMatch> FaceMatcher::remembered(const Key& key,
                                                const std::function<std::optional<FontMatch>()>& find)
{
    if (gameFonts_.refresh())
        answers_.clear();
    if (auto it = answers_.find(key); it != answers_.end())
        return it->second;
    if (answers_.size() >= 256)  // programs making up face names must not grow this forever
        answers_.clear();
    std::optional<FontMatch> found = find();
    answers_[key] = found;
    return found;
}

std::optional<FontMatch> FaceMatcher::match(std::string_view faceUtf8, int charset, bool bold, bool italic)
{
    // An unknown face gets the character set's usual face, as the Windows font mapper does.
    const bool japanese = charset == shiftJisCharset || charset == defaultCharset;
    std::string key = normaliseFaceName(faceUtf8);
    return remembered({key, japanese ? 1 : 0, bold, italic}, [&]() -> std::optional<FontMatch> {
        if (!key.empty()) {
            if (auto m = gameFonts_.find(key, bold, italic))
                return m;
            // The real face, when someone installed it, beats any stand-in.
            if (auto m = queryFontconfig(std::string(faceUtf8), true, nullptr, bold, italic))
                return m;
            if (const Substitution* row = findSubstitution(key))
                if (auto m = firstInstalled(*row, bold, italic))
                    return m;
        }
        if (!japanese)
            if (auto m = firstInstalled(substitutions[sansRow], bold, italic))
                return m;
        if (auto m = firstInstalled(substitutions[proportionalGothicRow], bold, italic))
            return m;
        return queryFontconfig("sans-serif", false, japanese ? "ja" : nullptr, bold, italic);
    });
}

std::optional<FontMatch> FaceMatcher::fallbackGothic(bool fixedPitch, bool bold, bool italic)
{
    // Keys that no face name normalises to (they hold no letters).
    return remembered({"", fixedPitch ? 2 : 3, bold, italic}, [&]() -> std::optional<FontMatch> {
        if (auto m = firstInstalled(substitutions[fixedPitch ? fixedGothicRow : proportionalGothicRow], bold,
                                    italic))
            return m;
        return queryFontconfig("sans-serif", false, "ja", bold, italic);
    });
}

}  // namespace fonts
