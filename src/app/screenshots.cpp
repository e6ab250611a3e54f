/*
 * Turns a picture's bytes into a PNG file, and picks the folder and an unused name for it.
 */
#include "app/screenshots.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "formats/image_codec.h"
#include "platform/os/process.h"

namespace app {

namespace fs = std::filesystem;

bool writePicturePng(const vm::Picture& picture, const std::string& path)
{
    formats::PixelImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.argb.reserve(picture.rgba.size() / 4);
    // Bytes in R, G, B, A order become one 0xAARRGGBB number: 10 20 30 FF (hex) gives 0xFF102030.
    // An incomplete pixel at the end is left out.
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        image.argb.push_back(uint32_t(picture.rgba[i + 3]) << 24 | uint32_t(picture.rgba[i]) << 16 |
                             uint32_t(picture.rgba[i + 1]) << 8 | picture.rgba[i + 2]);
    std::optional<std::vector<uint8_t>> png = formats::encodeImageFile(image, formats::ImageFileFormat::Png);
    if (!png)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // Flushed before the test, so that a write error still hidden in the stream's buffer is
    // reported too.
    return bool(out.flush());
}

std::string screenshotPath(const std::string& folder, const std::string& game, std::time_t when, int milliseconds)
{
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    char millis[8];
    // Padded to three digits, so 7 ms gives "-007" and names sort by time.
    std::snprintf(millis, sizeof millis, "-%03d", milliseconds % 1000);
    std::string stem = fs::path(game).stem().string();
    if (stem.empty())
        stem = "vindara";
    fs::path base = fs::path(folder) / (stem + "-" + stamp + millis);
    std::error_code ec;
    fs::path path = base.string() + ".png";
    // An error while looking counts as "does not exist" and ends the search without an exception.
    for (int n = 2; fs::exists(path, ec); ++n)
        path = base.string() + "-" + std::to_string(n) + ".png";
    return path.string();
}

std::string screenshotFolder(const std::string& setting)
{
    if (!setting.empty())
        return setting;
    std::string pictures = platform::userPicturesFolder();
    return pictures.empty() ? std::string() : pictures + "/Vindara";
}

}  // namespace app
