// The host's font configuration: which installed file stands for a family,
// and what faces a font file holds. Names are compared by the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SystemFont {
    std::string file;
    int faceIndex = 0;
    std::vector<std::string> families;  // the face's family names (UTF-8), the first its own
    // The face's own style. A configuration that answers with a regular face
    // it asks to be emboldened or sheared counts as a face without that style.
    bool bold = false;
    bool italic = false;
};

// The installed scalable face the configuration picks for `family` in the
// style asked for (it answers with its own nearest font when the family is
// not installed); `lang` (or null) narrows a generic request. nullopt when
// there is no configuration or no answer.
std::optional<SystemFont> matchSystemFont(const std::string& family, const char* lang, bool bold, bool italic);

// The faces of one font file (at most 64), in index order; empty when the
// file is not a font.
std::vector<SystemFont> describeFontFile(const std::string& file);

}  // namespace platform
