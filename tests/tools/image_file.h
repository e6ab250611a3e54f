// Helpers for the tool tests: assemble a source into a bare image file and
// read words and bytes of the image behind the 22-byte magic.
#pragma once

#include "support/test_support.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace toolstest {

constexpr size_t magicBytes = 22;

struct AssembledImage {
    testsupport::RunResult run;  // vxasm's exit status and messages
    std::string file;            // the whole output file ("" when vxasm failed)

    bool ok() const { return run.exitCode == 0 && file.size() >= magicBytes; }
    size_t imageSize() const { return file.size() - magicBytes; }
    uint8_t byte(size_t offset) const { return uint8_t(file.at(magicBytes + offset)); }
    uint32_t word(size_t offset) const
    {
        uint32_t value = 0;
        if (magicBytes + offset + 4 <= file.size())
            std::memcpy(&value, file.data() + magicBytes + offset, 4);
        return value;
    }
    std::vector<uint32_t> words(size_t offset, size_t count) const
    {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(word(offset + 4 * i));
        return out;
    }
};

inline AssembledImage assembleImage(const testsupport::TempDir& dir, const std::string& source,
                                    const std::vector<std::string>& extraArgs = {})
{
    AssembledImage image;
    std::filesystem::path output = dir / "image.vxi";
    std::filesystem::remove(output);
    image.run = testsupport::assemble(source, output, extraArgs);
    if (std::filesystem::exists(output))
        image.file = testsupport::readFile(output);
    return image;
}

inline testsupport::RunResult dump(const std::filesystem::path& file)
{
    return testsupport::runProcess({VINDARA_VXDUMP, file.string()});
}

}  // namespace toolstest
