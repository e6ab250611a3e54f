// Feeds arbitrary bytes to the image file library: decode (plain and after a
// keyed decryption), and whatever decodes is saved in every format and read
// back. Nothing may crash, and the lossless formats must give back exactly
// the pixels they were given.
#include <cstdlib>

#include "formats/image_codec.h"

namespace {

using namespace formats;

constexpr size_t largestReencoded = 1 << 16;  // pixels; bigger pictures take too long per input

void checkReencoding(const PixelImage& image)
{
    const ImageFileFormat lossless[] = {ImageFileFormat::Bmp, ImageFileFormat::Dib, ImageFileFormat::Tga,
                                        ImageFileFormat::Png, ImageFileFormat::Dds};
    const ImageFileFormat others[] = {ImageFileFormat::Jpg, ImageFileFormat::Ppm, ImageFileFormat::Hdr,
                                      ImageFileFormat::Pfm};
    for (ImageFileFormat format : lossless) {
        auto file = encodeImageFile(image, format);
        if (!file)
            std::abort();
        auto back = decodeImageFile(*file);
        if (!back || back->width != image.width || back->height != image.height || back->argb != image.argb)
            std::abort();
    }
    for (ImageFileFormat format : others) {
        auto file = encodeImageFile(image, format);
        if (!file)
            std::abort();
        auto back = decodeImageFile(*file);
        if (!back || back->width != image.width || back->height != image.height)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    auto image = decodeImageFile(bytes);
    if (image) {
        if (image->argb.size() != size_t(image->width) * size_t(image->height))
            std::abort();
        applyColourKey(*image, 0xFF000000u);
        if (image->argb.size() <= largestReencoded)
            checkReencoding(*image);
    }
    std::vector<uint8_t> keyed(bytes.begin(), bytes.end());
    decryptImagePrefix(keyed, "fuzzkey");
    (void)decodeImageFile(keyed);
    return 0;
}
