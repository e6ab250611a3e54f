// One fuzz input as a name a program gives: shared by the libFuzzer target and
// the test that replays the stored corpus in every build.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/program_paths.h"
#include "platform/os/text_codec.h"

namespace fuzzing {

// top/game is drive C: and top/game/sub the current folder; made once per
// process and removed at its end. Nothing is written inside it: names are
// only resolved.
struct NameTree {
    std::string top, game;
    NameTree()
    {
        char pattern[] = "/tmp/vindara-names-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        top = std::filesystem::canonical(pattern).string();
        game = top + "/game";
        std::error_code ec;
        std::filesystem::create_directories(game + "/sub/Deeper", ec);
        std::filesystem::create_directories(game + "/Data", ec);
    }
    ~NameTree()
    {
        std::error_code ec;
        if (!top.empty())
            std::filesystem::remove_all(top, ec);
    }
};

inline bool isAtOrBelow(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// What is wrong with how the name in `data` maps to the host, or "" when
// nothing is: it must come back from the host as it was given, and no use of
// it may reach outside the root folder, be that the game's or one above it.
inline std::string checkProgramName(const uint8_t* data, size_t size)
{
    static NameTree tree;
    if (tree.top.empty())
        return {};
    std::string name(reinterpret_cast<const char*>(data), size);
    if (platform::hostNameToSjis(platform::sjisNameToHost(name)) != name)
        return "the name does not come back from the host unchanged";

    static platform::ProgramPaths jailed(tree.game, tree.game + "/sub");
    static platform::ProgramPaths wider(tree.game, tree.game + "/sub", tree.top);
    for (platform::ProgramPaths* paths : {&jailed, &wider}) {
        for (platform::NameUse use : {platform::NameUse::Existing, platform::NameUse::NewEntry}) {
            std::optional<platform::HostName> host = paths->resolve(name, use);
            if (host && !isAtOrBelow(host->path, paths->rootFolder()))
                return "the name reaches " + host->path;
        }
        paths->findMatches(name);  // its folder part resolves as above; here only for what it parses
    }
    return {};
}

}  // namespace fuzzing
