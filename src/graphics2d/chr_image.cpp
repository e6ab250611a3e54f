/*
 * Makes, loads, saves and releases images and the GPU textures behind them. The maps in
 * GraphicsSystem own the records, under the handles given by its handle table, so a record has to
 * leave both together. Loading and making follow one order: texture, image record, depth surface.
 * A failure before the image holds the texture drops the texture reference alone; after that,
 * releasing the image undoes everything. Pixels go from file bytes through decryption and decoding
 * to the texture, and saving runs the same path backwards.
 */
#include "graphics2d/chr_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "formats/image_codec.h"
#include "graphics2d/graphics_system.h"
#include "platform/os/program_paths.h"
#include "platform/os/text_codec.h"
#include "vm/handle_table.h"

namespace graphics2d {

using vm::HandleKind;

namespace {

// Texture files are given sizes in powers of two, as the loader has always
// made them; the picture sits in the top-left corner.
int powerOfTwoAtLeast(int n)
{
    // 300 gives 512, 256 stays 256, and anything below 2 gives 1. The limit of 2^30 stops the
    // shift before it overflows an int.
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// Takes over the texture: when no handle is left it is released here, so callers just return null.
// The new record's count of 1 is the caller's reference.
TextureRecord* addTextureRecord(GraphicsSystem& gs, platform::GpuTexture texture, int imageWidth, int imageHeight,
                                int textureWidth, int textureHeight)
{
    auto record = std::make_unique<TextureRecord>();
    record->texture = texture;
    record->imageWidth = imageWidth;
    record->imageHeight = imageHeight;
    record->textureWidth = textureWidth;
    record->textureHeight = textureHeight;
    record->handle = gs.handles.add(HandleKind::Texture, record.get());
    if (record->handle == 0) {
        gs.device->releaseTexture(texture);
        return nullptr;
    }
    TextureRecord* raw = record.get();
    // Only the owning pointer moves; the record keeps its address, so the pointer given to the
    // handle table stays good.
    gs.textureRecords[raw->handle] = std::move(record);
    return raw;
}

// The host file a program's name stands for; names resolve through the
// program's path rules when they are at hand.
std::optional<std::string> hostPathFor(platform::ProgramPaths* paths, std::string_view nameSjis, bool existing)
{
    if (paths != nullptr) {
        std::optional<platform::HostName> host =
            paths->resolve(nameSjis, existing ? platform::NameUse::Existing : platform::NameUse::NewEntry);
        if (!host)
            return std::nullopt;
        return host->path;
    }
    std::string path = platform::sjisToUtf8(nameSjis);
    // Done after the conversion, because in Shift-JIS the backslash byte can also be the second
    // half of a two-byte character.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Gives up what the image holds but not its record. Textures may be shared, so each slot only
// drops its reference; the effect textures and the depth surface are released outright.
void releaseImageResources(GraphicsSystem& gs, ChrImage& image)
{
    for (TextureRecord*& t : image.textures) {
        releaseTextureRef(gs, t);
        t = nullptr;
    }
    if (gs.device) {
        for (platform::GpuTexture t : {image.dofTexture, image.blurTextureA, image.blurTextureB})
            gs.device->releaseTexture(t);
        gs.device->releaseDepthSurface(image.depthSurface);
    }
}

}  // namespace

ChrImage* findChrImage(const GraphicsSystem& gs, uint32_t handle)
{
    return gs.handles.findAs<ChrImage>(handle, HandleKind::ChrImage);
}

TextureRecord* makeRenderTexture(GraphicsSystem& gs, int width, int height)
{
    if (!gs.device)
        return nullptr;
    // A side of 0 is made as 1, as the texture maker has always done.
    int w = width == 0 ? 1 : width, h = height == 0 ? 1 : height;
    platform::GpuTexture texture = gs.device->createTexture(w, h, platform::TextureFormat::A8R8G8B8, true);
    if (texture == 0)
        return nullptr;
    // The record keeps the size asked for beside the real one: 0 x 20 is a picture of 0 x 20 in a
    // texture of 1 x 20.
    return addTextureRecord(gs, texture, width, height, w, h);
}

void releaseTextureRef(GraphicsSystem& gs, TextureRecord* record)
{
    if (record == nullptr || --record->refCount > 0)
        return;
    if (gs.device)
        gs.device->releaseTexture(record->texture);
    gs.handles.remove(record->handle);
    // This destroys the record, so it comes last, and the caller's pointer must not be used
    // afterwards.
    gs.textureRecords.erase(record->handle);
}

platform::GpuDepthSurface makeDepthSurface(GraphicsSystem& gs, int width, int height)
{
    return gs.device ? gs.device->createDepthSurface(width, height) : 0;
}

TextureRecord* loadTextureFile(GraphicsSystem& gs, platform::ProgramPaths* paths, std::string_view nameSjis,
                               std::string_view key)
{
    if (!gs.device)
        return nullptr;
    std::optional<std::string> path = hostPathFor(paths, nameSjis, true);
    if (!path)
        return nullptr;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes are decrypted in place, and this must come before decoding, which needs the plain
    // file.
    formats::decryptImagePrefix(bytes, key);
    std::optional<formats::PixelImage> picture = formats::decodeImageFile(bytes);
    if (!picture || picture->width <= 0 || picture->height <= 0)
        return nullptr;
    if (gs.colourKey != 0)
        formats::applyColourKey(*picture, gs.colourKey);
    // A 300 x 200 picture gets a 512 x 256 texture. The record keeps both sizes, as the picture
    // fills only part of it.
    int tw = powerOfTwoAtLeast(picture->width), th = powerOfTwoAtLeast(picture->height);
    platform::GpuTexture texture = gs.device->createTexture(tw, th, platform::TextureFormat::A8R8G8B8, true);
    if (texture == 0)
        return nullptr;
    // 0xAARRGGBB words are the bytes B, G, R, A in memory.
    platform::PixelRect rect{0, 0, picture->width, picture->height};
    // Each pixel is one 32-bit word, hence a row step of width * 4 bytes. Only the picture's
    // rectangle is written. No record owns the texture yet, so a failure has to release it by
    // hand.
    if (!gs.device->writeTexture(texture, rect, picture->argb.data(), picture->width * 4)) {
        gs.device->releaseTexture(texture);
        return nullptr;
    }
    TextureRecord* record = addTextureRecord(gs, texture, picture->width, picture->height, tw, th);
    if (record == nullptr)
        return nullptr;
    record->sourcePath = *path;
    record->bitsPerPixel = formats::bitsPerPixelForFormat(picture->fileFormat);
    return record;
}

ChrImage* newChrImage(GraphicsSystem& gs, int width, int height)
{
    auto image = std::make_unique<ChrImage>();
    image->width = width;
    image->height = height;
    // Right and bottom are inclusive: 640 x 480 gives 0, 0, 639, 479.
    image->srcRect = {0, 0, width - 1, height - 1};
    image->handle = gs.handles.add(HandleKind::ChrImage, image.get());
    if (image->handle == 0)
        return nullptr;
    ChrImage* raw = image.get();
    gs.images[raw->handle] = std::move(image);
    return raw;
}

void bindTarget(GraphicsSystem& gs, const ChrImage* image)
{
    if (!gs.device)
        return;
    // An image without a current texture is treated like null and falls through to the screen
    // image. If that has no texture either, the target stays as it was.
    if (image != nullptr && image->currentTexture() != nullptr) {
        gs.device->setRenderTarget(image->currentTexture()->texture, image->depthSurface);
        return;
    }
    const TextureRecord* screen = gs.screenImage != nullptr ? gs.screenImage->currentTexture() : nullptr;
    if (screen != nullptr)
        gs.device->setRenderTarget(screen->texture, gs.device->autoDepthSurface());
}

ImageStatus loadChrImage(GraphicsSystem& gs, platform::ProgramPaths* paths, std::string_view nameSjis,
                         std::string_view key, ChrImage*& out)
{
    out = nullptr;
    TextureRecord* texture = loadTextureFile(gs, paths, nameSjis, key);
    if (texture == nullptr)
        return ImageStatus::NotFound;
    ChrImage* image = newChrImage(gs, texture->imageWidth, texture->imageHeight);
    if (image == nullptr) {
        releaseTextureRef(gs, texture);
        return ImageStatus::NoRecord;
    }
    // From here the image holds the reference, so a later failure releases the image and must not
    // also drop the texture.
    image->textures[0] = texture;
    image->depthBits = uint32_t(texture->bitsPerPixel);
    image->alphaTest = gs.colourKey != 0;
    // Sized after the texture, not the picture, because Direct3D does not let a depth surface be
    // smaller than the colour target it is used with.
    image->depthSurface = makeDepthSurface(gs, texture->textureWidth, texture->textureHeight);
    if (image->depthSurface == 0) {
        releaseChrImage(gs, image);
        return ImageStatus::DeviceFailed;
    }
    out = image;
    return ImageStatus::Done;
}

ImageStatus makeChrImage(GraphicsSystem& gs, int width, int height, bool transparent, ChrImage*& out)
{
    out = nullptr;
    TextureRecord* texture = makeRenderTexture(gs, width, height);
    if (texture == nullptr)
        return ImageStatus::DeviceFailed;
    ChrImage* image = newChrImage(gs, texture->imageWidth, texture->imageHeight);
    if (image == nullptr) {
        releaseTextureRef(gs, texture);
        return ImageStatus::NoRecord;
    }
    image->textures[0] = texture;
    image->depthBits = 32;
    image->depthSurface = makeDepthSurface(gs, texture->textureWidth, texture->textureHeight);
    if (image->depthSurface == 0) {
        releaseChrImage(gs, image);
        return ImageStatus::DeviceFailed;
    }
    image->alphaTest = transparent;
    bindTarget(gs, image);
    // The device is known to exist here, since makeRenderTexture returns null without one.
    gs.device->clear(platform::clearTarget | platform::clearZBuffer, nullptr, transparent ? 0x00000000 : 0xFF000000,
                     1.0f, 0);
    // Drawing goes back to the screen image, whichever target was bound before the call.
    bindTarget(gs, nullptr);
    out = image;
    return ImageStatus::Done;
}

bool readImagePixels(GraphicsSystem& gs, const ChrImage& image, std::vector<uint32_t>& argb)
{
    const TextureRecord* texture = image.currentTexture();
    if (!gs.device || texture == nullptr || image.width <= 0 || image.height <= 0)
        return false;
    // Right and bottom are exclusive here, unlike in srcRect, and the padding of a larger texture
    // is left out.
    return gs.device->readTexture(texture->texture, {0, 0, image.width, image.height}, argb);
}

ImageStatus saveChrImage(GraphicsSystem& gs, platform::ProgramPaths* paths, const ChrImage& image,
                         std::string_view nameSjis, std::string_view key, int format)
{
    // Checked before the number is cast to ImageFileFormat below.
    if (format < 0 || format > 8)
        return ImageStatus::BadArguments;
    formats::PixelImage picture;
    if (!readImagePixels(gs, image, picture.argb))
        return ImageStatus::BadArguments;
    picture.width = image.width;
    picture.height = image.height;
    picture.fileFormat = formats::d3dfmt::a8r8g8b8;
    std::optional<std::vector<uint8_t>> file = formats::encodeImageFile(picture, formats::ImageFileFormat(format));
    if (!file)
        return ImageStatus::BadArguments;
    // Encrypts the finished file image, the reverse of the order in loadTextureFile.
    formats::encryptImagePrefix(*file, key);
    // A file that cannot be written is not reported: the command still succeeds.
    std::optional<std::string> path = hostPathFor(paths, nameSjis, false);
    if (!path)
        return ImageStatus::Done;
    // An existing file is replaced. By now reading and encoding have succeeded, so a bad format
    // does not cost the old file its contents.
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
    if (paths != nullptr)
        paths->forgetParentOf(*path);
    return ImageStatus::Done;
}

void releaseChrImage(GraphicsSystem& gs, ChrImage* image)
{
    if (image == nullptr)
        return;
    releaseImageResources(gs, *image);
    // bindTarget follows this pointer, so it must not outlive the image.
    if (gs.screenImage == image)
        gs.screenImage = nullptr;
    // Copied first, because the erase below destroys the image that holds it.
    uint32_t handle = image->handle;
    gs.handles.remove(handle);
    gs.images.erase(handle);
}

// Values 0 to 14 move up by one onto the Direct3D codes 1 to 15, so 4 becomes 5, blendSrcAlpha. -1
// for both gives one and zero, which draws the source unblended over what was there.
bool setImageBlend(ChrImage& image, int32_t source, int32_t destination)
{
    if (source < -1 || source > 14)
        return false;
    image.srcBlend = source == -1 ? blendOne : uint32_t(source + 1);
    if (destination < -1 || destination > 14)
        return false;
    image.dstBlend = destination == -1 ? blendZero : uint32_t(destination + 1);
    return true;
}

// Clamped while still signed: -5 gives 0, where converting first would make it a huge number.
uint32_t clampChannel(int32_t value) { return uint32_t(std::clamp(value, 0, 255)); }

void releaseAllImages(GraphicsSystem& gs)
{
    // Images go first so that they drop their own references; the loop after this one then finds
    // only textures still held elsewhere.
    for (uint32_t handle : gs.handles.liveHandles(HandleKind::ChrImage))
        releaseChrImage(gs, findChrImage(gs, handle));
    for (uint32_t handle : gs.handles.liveHandles(HandleKind::Texture)) {
        TextureRecord* record = gs.handles.findAs<TextureRecord>(handle, HandleKind::Texture);
        if (record != nullptr) {
            // Setting the count to 1 makes the single call below release the texture, however many
            // owners it had. Pointers they still keep are dead afterwards.
            record->refCount = 1;
            releaseTextureRef(gs, record);
        }
    }
    gs.screenImage = nullptr;
}

}  // namespace graphics2d
