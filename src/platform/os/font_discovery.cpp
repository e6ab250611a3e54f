/*
 * Asks fontconfig two questions: which installed face best answers a request, and which faces one
 * file holds. Both read their answers out of fontconfig patterns and copy the strings into
 * SystemFont values before the pattern is destroyed, because the pattern owns them. Weight and
 * slant are reduced to bold and italic flags by the same thresholds in both.
 */
#include "platform/os/font_discovery.h"

#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>

namespace platform {

namespace {

// Demibold and heavier count as bold; medium does not.
bool isBoldWeight(int fcWeight) { return fcWeight >= FC_WEIGHT_DEMIBOLD; }

std::vector<std::string> familiesOf(FcPattern* pattern)
{
    std::vector<std::string> families;
    FcChar8* value = nullptr;
    // A pattern can hold several family values; the first index without one ends the loop.
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        families.emplace_back(reinterpret_cast<const char*>(value));
    return families;
}

}  // namespace

std::optional<SystemFont> matchSystemFont(const std::string& family, const char* lang, bool bold, bool italic)
{
    if (!FcInit())
        return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (lang != nullptr)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    // Both substitutions must run before the match: the first applies the configuration's rules
    // and aliases, the second fills in properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    // The match is a separate pattern, so the request can go now; `found` needs its own destroy
    // below.
    FcPatternDestroy(pattern);
    if (found == nullptr)
        return std::nullopt;

    std::optional<SystemFont> match;
    FcChar8* file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        SystemFont font;
        font.file = reinterpret_cast<const char*>(file);
        font.families = familiesOf(found);
        // These defaults stand when the answer lacks a property, since a failed getter leaves its
        // output untouched.
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcBool embolden = FcFalse;
        FcMatrix* matrix = nullptr;
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(found, FC_SLANT, 0, &slant);
        FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden);
        FcPatternGetMatrix(found, FC_MATRIX, 0, &matrix);
        // For example 0x00020001 gives face 1.
        font.faceIndex = index & 0xFFFF;  // the high bits name a variable-font instance
        // The configuration's own rules may already have copied the asked-for
        // style into the answer and asked for emboldening or a shear: that
        // means the face lacks it.
        font.bold = isBoldWeight(weight) && !embolden;
        // A nonzero xy is a shear: an answer marked italic with xy at 0.2 is an upright face
        // slanted artificially, so it is reported as not italic.
        font.italic = slant != FC_SLANT_ROMAN && !(matrix != nullptr && matrix->xy != 0);
        match = font;
    }
    FcPatternDestroy(found);
    return match;
}

std::vector<SystemFont> describeFontFile(const std::string& file)
{
    std::vector<SystemFont> faces;
    if (!FcInit())
        return faces;
    // Starts at 1 so that the first query runs; the query then stores the file's real face count,
    // and a collection of four goes on to indexes 1 to 3.
    int count = 1;
    for (int index = 0; index < count && index < 64; ++index) {
        FcPattern* face =
            FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), unsigned(index), nullptr, &count);
        // A file that is not a font fails at index 0 and leaves the list empty.
        if (face == nullptr)
            break;
        SystemFont font;
        font.file = file;
        font.faceIndex = index;
        font.families = familiesOf(face);
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(face, FC_SLANT, 0, &slant);
        // No embolden or matrix test here: the pattern is read from the file itself, without the
        // configuration's rules.
        font.bold = isBoldWeight(weight);
        font.italic = slant != FC_SLANT_ROMAN;
        FcPatternDestroy(face);
        faces.push_back(std::move(font));
    }
    return faces;
}

}  // namespace platform
