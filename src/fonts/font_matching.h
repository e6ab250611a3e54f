// Finding the font file for a face name a program asked for. Used only by
// the font library; the public contract is in font_library.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fonts/font_library.h"

namespace fonts {

// A face name reduced for comparison: full-width ASCII folded to half-width,
// ASCII lower-cased, spaces (half- and full-width) dropped. UTF-8 in and out.
std::string normaliseFaceName(std::string_view utf8);

// The font files in the `fonts` folder of the current directory (the game
// folder while a program runs).
class GameFontFolder {
public:
    struct Entry {
        std::string file;
        int faceIndex = 0;
        std::string family;                    // first family name, UTF-8
        std::vector<std::string> familyKeys;   // every family name, normalised
        std::string stemKey;                   // file name without extension, normalised
        bool bold = false;
        bool italic = false;
    };

    // Reads the folder again if it (or the current directory) changed since
    // the last call; true when the set of fonts may have changed.
    bool refresh();
    // Best face for a normalised name and style; nullopt when none matches.
    std::optional<FontMatch> find(const std::string& faceKey, bool bold, bool italic) const;

private:
    std::string directory_;  // the current directory when last read
    int64_t directoryTimeNs_ = 0;  // its modification time (0: unknown)
    std::string folder_;
    int64_t folderTimeNs_ = 0;
    bool read_ = false;
    std::vector<Entry> entries_;
};

// Resolves face names, remembering answers until the game's fonts change.
class FaceMatcher {
public:
    // A face (UTF-8) through the game folder, the installed families, our
    // substitution table and the character set's default; nullopt when
    // nothing usable is installed.
    std::optional<FontMatch> match(std::string_view faceUtf8, int charset, bool bold, bool italic);
    // A Japanese gothic for characters the chosen face lacks (fixed-pitch for
    // fixed-pitch faces, proportional otherwise).
    std::optional<FontMatch> fallbackGothic(bool fixedPitch, bool bold, bool italic);

private:
    using Key = std::tuple<std::string, int, bool, bool>;  // face key, charset class, bold, italic
    std::optional<FontMatch> remembered(const Key& key, const std::function<std::optional<FontMatch>()>& find);

    GameFontFolder gameFonts_;
    std::map<Key, std::optional<FontMatch>> answers_;
};

}  // namespace fonts
