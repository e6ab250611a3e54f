// vxdump: lists the program image held by a file (a bare image, a player with
// an appended image, a game built for the original player).
//
//   vxdump FILE
//
// Prints the instance mode, the function table, each record with its
// constants, and each function's code with native chunks disassembled. Bad
// input is listed as far as it reads, with "error: " lines; the exit status is
// then 1 (2 for a wrong command line).
#include "image_listing.h"

#include "vm/program_image.h"

#include <capstone/capstone.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::string instanceText(uint8_t mode)
{
    char text[64];
    if (mode == vm::instanceModeSingle)
        std::snprintf(text, sizeof text, "0x%02x 'L' (single instance)", mode);
    else if (mode == 0x20)
        std::snprintf(text, sizeof text, "0x20 ' ' (any number of copies)");
    else
        std::snprintf(text, sizeof text, "0x%02x (counts as a blank: any number of copies)", mode);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vxdump FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::printf("error: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::optional<size_t> magic = vm::findMagic(bytes);
    if (!magic) {
        std::printf("error: no image magic in %s\n", argv[1]);
        return 1;
    }
    size_t imageStart = *magic + vm::magicLength;
    if (bytes.size() - imageStart > 0xFFFFFFFFu) {
        std::printf("error: image larger than 4 GiB\n");
        return 1;
    }
    uint32_t size = uint32_t(bytes.size() - imageStart);
    std::printf("file: %s\nmagic at file offset 0x%zx\ninstance mode: %s\nimage: %u bytes\n", argv[1], *magic,
                instanceText(bytes[*magic + 3]).c_str(), size);

    csh capstone;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &capstone) != CS_ERR_OK) {
        std::printf("error: cannot open the x86 disassembler\n");
        return 1;
    }
    cs_option(capstone, CS_OPT_DETAIL, CS_OPT_ON);
    std::string listing;
    bool ok = vxdump::listImage(bytes.data() + imageStart, size, capstone, listing);
    cs_close(&capstone);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return ok ? 0 : 1;
}
