// Reading model fixtures and model text written in a test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "formats/x_file.h"
#include "support/test_support.h"

namespace xtest {

inline std::filesystem::path fixturePath(const std::string& name)
{
    return std::filesystem::path(VINDARA_SOURCE_DIR) / "tests" / "fixtures" / "x" / name;
}

inline formats::XReadResult readBytes(const std::string& bytes)
{
    return formats::readXFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

inline formats::XReadResult readFixture(const std::string& name)
{
    return readBytes(testsupport::readFile(fixturePath(name)));
}

// A text file: the header, then body.
inline formats::XReadResult readText(const std::string& body)
{
    return readBytes("xof 0303txt 0032\n" + body);
}

// The depth of the deepest frame, a top-level frame counting 1.
inline int frameDepth(const formats::XFile& file)
{
    int deepest = 0;
    for (const formats::XFrame& frame : file.frames) {
        int depth = 1;
        for (int p = frame.parent; p >= 0; p = file.frames[size_t(p)].parent)
            ++depth;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

}  // namespace xtest
