#include "graphics2d/graphics_commands.h"

#include "graphics2d/chr_image.h"
#include "graphics2d/display_modes.h"
#include "graphics2d/graphics_system.h"
#include "graphics2d/image_copy.h"
#include "graphics2d/image_effects.h"
#include "graphics2d/text_draw.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace graphics2d {

using vm::ErrorCode;
using vm::VmContext;

namespace {

GraphicsSystem& graphics(VmContext& vm) { return *vm.subsystem<graphics2d::GraphicsSystem>(); }

// The image argument i names, or null after reporting a bad parameter.
ChrImage* imageArg(VmContext& vm, int i)
{
    ChrImage* image = findChrImage(graphics(vm), vm.argWord(i));
    if (image == nullptr)
        vm.reportError(ErrorCode::BadParameter);
    return image;
}

// The copies share one routine; arguments after the two images differ.
uint32_t runCopy(VmContext& vm, CopyVariant variant, const CopyParams& params)
{
    ChrImage* source = imageArg(vm, 0);
    if (source == nullptr)
        return 0;
    ChrImage* destination = imageArg(vm, 1);
    if (destination == nullptr)
        return 0;
    if (copyImage(graphics(vm), variant, *source, *destination, params) == CopyStatus::BadMirror) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

uint32_t runClear(VmContext& vm, bool rectOnly)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    if (!clearImage(graphics(vm), *image, vm.argInt(1), vm.argInt(2), vm.argInt(3), vm.argInt(4), rectOnly)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

}  // namespace

// G@SETUP: the display and, the first time, the device; returns the screen
// image's handle and gives the message loop a turn.
uint32_t cmdGSetup(VmContext& vm)
{
    GraphicsSystem& gs = graphics(vm);
    SetupRequest request{vm.argInt(0), vm.argInt(1), vm.argInt(2), vm.argInt(3), vm.argInt(4)};
    switch (setupDisplay(gs, request)) {
    case SetupStatus::Ready: break;
    case SetupStatus::BadWindowMode: vm.reportError(ErrorCode::BadParameter); return 0;
    case SetupStatus::DeviceFailed: vm.reportError(ErrorCode::Failed); return 0;
    case SetupStatus::NoScreenImage: return 0;
    }
    vm.state().graphicsReady = true;
    vm.requestYield();
    return gs.screenImage->handle;
}

// G@DISPMODEGET: one item of a display mode; -1 for a bad index or item.
uint32_t cmdGDispModeGet(VmContext& vm)
{
    return uint32_t(displayModeItem(graphics(vm).displayModes, vm.argInt(0), vm.argInt(1)));
}

// G@DISPMODECOUNT: how many display modes there are.
uint32_t cmdGDispModeCount(VmContext& vm) { return uint32_t(graphics(vm).displayModes.size()); }

// G@WINDOWSET: the window's frame style; works before G@SETUP too.
uint32_t cmdGWindowSet(VmContext& vm)
{
    setWindowStyle(graphics(vm), vm.argWord(0));
    return 1;
}

// G@PRINT: one line of text into an image with the current font and colour.
uint32_t cmdGPrint(VmContext& vm)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    if (!printText(graphics(vm), *image, vm.argInt(1), vm.argInt(2), vm.argText(3))) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

// G@FONT: replaces the font (height, weight, italic, character set, face).
uint32_t cmdGFont(VmContext& vm)
{
    std::string_view face = vm.argIsAbsent(4) ? std::string_view() : vm.argText(4);
    if (!selectFont(graphics(vm), vm.argInt(0), vm.argInt(1), vm.argInt(2), vm.argInt(3), face)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

// G@COLOR: opaque text colour.
uint32_t cmdGColor(VmContext& vm)
{
    graphics(vm).text.textColour = textColourFrom(vm.argInt(0), vm.argInt(1), vm.argInt(2), 255);
    return 1;
}

// G@COLORA: text colour with alpha.
uint32_t cmdGColorA(VmContext& vm)
{
    graphics(vm).text.textColour = textColourFrom(vm.argInt(0), vm.argInt(1), vm.argInt(2), vm.argInt(3));
    return 1;
}

// G@FLIP: shows the screen image and gives the message loop a turn.
uint32_t cmdGFlip(VmContext& vm)
{
    flipScreen(graphics(vm));
    vm.requestYield();
    return 1;
}

// G@CHRCLEAR: clears a whole image (mode 0 colour and depth, 1 depth only).
uint32_t cmdGChrClear(VmContext& vm) { return runClear(vm, false); }

// G@CHRCLEARRECT: clears an image's rectangle, right and bottom excluded.
uint32_t cmdGChrClearRect(VmContext& vm) { return runClear(vm, true); }

// G@CHRLOAD: an image from a file, optionally decrypted with a key.
uint32_t cmdGChrLoad(VmContext& vm)
{
    std::string_view name = vm.argText(0);
    if (name.empty()) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    ChrImage* image = nullptr;
    switch (loadChrImage(graphics(vm), graphics(vm).paths, name, vm.argText(1), image)) {
    case ImageStatus::Done: return image->handle;
    case ImageStatus::NotFound: vm.reportError(ErrorCode::FileNotFound); return 0;
    case ImageStatus::DeviceFailed: vm.reportError(ErrorCode::Failed); return 0;
    case ImageStatus::BadArguments:
    case ImageStatus::NoRecord: return 0;
    }
    return 0;
}

// G@RELEASE: an image and what it owns. The screen image stays: presenting
// and every default drawing target need it, so releasing it does nothing.
uint32_t cmdGRelease(VmContext& vm)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    if (image != graphics(vm).screenImage)
        releaseChrImage(graphics(vm), image);
    return 1;
}

// G@CHRCOPY: source rectangle stretched onto the destination's rectangle.
uint32_t cmdGChrCopy(VmContext& vm)
{
    return runCopy(vm, CopyVariant::Copy, {vm.argInt(2), vm.argFloat(3), vm.argFloat(4)});
}

// G@CHRCOPYF: at the destination rectangle's top-left corner, unstretched.
uint32_t cmdGChrCopyF(VmContext& vm)
{
    return runCopy(vm, CopyVariant::CopyF, {vm.argInt(2), vm.argFloat(3), vm.argFloat(4)});
}

// G@CHRCOPYC: centred on a point.
uint32_t cmdGChrCopyC(VmContext& vm)
{
    return runCopy(vm, CopyVariant::CopyC,
                   {vm.argInt(4), vm.argFloat(5), vm.argFloat(6), 0.0f, vm.argInt(2), vm.argInt(3)});
}

// G@CHRCOPY2: as G@CHRCOPY, at a depth.
uint32_t cmdGChrCopy2(VmContext& vm)
{
    return runCopy(vm, CopyVariant::Copy2, {vm.argInt(3), vm.argFloat(4), vm.argFloat(5), vm.argFloat(2)});
}

// G@CHRCOPYF2: as G@CHRCOPYF, at a depth.
uint32_t cmdGChrCopyF2(VmContext& vm)
{
    return runCopy(vm, CopyVariant::CopyF2, {vm.argInt(3), vm.argFloat(4), vm.argFloat(5), vm.argFloat(2)});
}

// G@CHRCOPYC2: from a centre point's top-left, at a depth.
uint32_t cmdGChrCopyC2(VmContext& vm)
{
    return runCopy(vm, CopyVariant::CopyC2,
                   {vm.argInt(5), vm.argFloat(6), vm.argFloat(7), vm.argFloat(4), vm.argInt(2), vm.argInt(3)});
}

// G@CHRRECT: an image's rectangle; any values are taken.
uint32_t cmdGChrRect(VmContext& vm)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    image->srcRect = {vm.argInt(1), vm.argInt(2), vm.argInt(3), vm.argInt(4)};
    return 1;
}

// G@CHRSAVE: an image's own area to a file in format 0..8, optionally encrypted.
uint32_t cmdGChrSave(VmContext& vm)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    if (vm.argIsAbsent(1) ||
        saveChrImage(graphics(vm), graphics(vm).paths, *image, vm.argText(1), vm.argText(2), vm.argInt(3)) !=
            ImageStatus::Done) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

// G@CHRMAKE: an empty image, transparent or opaque black.
uint32_t cmdGChrMake(VmContext& vm)
{
    ChrImage* image = nullptr;
    switch (makeChrImage(graphics(vm), vm.argInt(0), vm.argInt(1), vm.argInt(2) != 0, image)) {
    case ImageStatus::Done: return image->handle;
    case ImageStatus::DeviceFailed: vm.reportError(ErrorCode::Failed); return 0;
    default: return 0;
    }
}

// G@CHRLOADCKEY: the colour later loads make transparent; -1 in any
// component turns the key off.
uint32_t cmdGChrLoadCKey(VmContext& vm)
{
    int32_t r = vm.argInt(0), g = vm.argInt(1), b = vm.argInt(2);
    graphics(vm).colourKey = (r == -1 || g == -1 || b == -1)
                                 ? 0
                                 : 0xFF000000u | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
    return 1;
}

// G@CHRCOLORA: the colour an image is multiplied with when drawn.
uint32_t cmdGChrColorA(VmContext& vm)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    image->modulate = clampChannel(vm.argInt(4)) << 24 | clampChannel(vm.argInt(1)) << 16 |
                      clampChannel(vm.argInt(2)) << 8 | clampChannel(vm.argInt(3));
    return 1;
}

// G@CHRSETBLEND: the blend factors an image is drawn with (-1..14 each).
uint32_t cmdGChrSetBlend(VmContext& vm)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    if (!setImageBlend(*image, vm.argInt(1), vm.argInt(2))) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

// G@CHREFBLUR: blurs an image in place; amount 0 is the full blur, 1 and
// above leave the picture as it is.
uint32_t cmdGChrEfBlur(VmContext& vm)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    if (!imageBlur(graphics(vm), *image, vm.argFloat(1), false)) {
        vm.reportError(ErrorCode::Failed);
        return 0;
    }
    return 1;
}

// G@CHREFMONO: turns an image towards a grey tinted (r, g, b); amount 0 is
// all tinted grey, 1 and above leave the picture as it is.
uint32_t cmdGChrEfMono(VmContext& vm)
{
    ChrImage* image = imageArg(vm, 0);
    if (image == nullptr)
        return 0;
    if (!imageMono(graphics(vm), *image, vm.argFloat(1), vm.argFloat(2), vm.argFloat(3), vm.argFloat(4))) {
        vm.reportError(ErrorCode::Failed);
        return 0;
    }
    return 1;
}

namespace {
constexpr vm::CommandBinder bind{vm::CommandFamily::Graphics2d};
constexpr vm::CommandBinding bindings[] = {
    bind("G@SETUP", cmdGSetup), bind("G@DISPMODEGET", cmdGDispModeGet), bind("G@DISPMODECOUNT", cmdGDispModeCount),
    bind("G@WINDOWSET", cmdGWindowSet), bind("G@PRINT", cmdGPrint), bind("G@FONT", cmdGFont),
    bind("G@COLOR", cmdGColor), bind("G@COLORA", cmdGColorA), bind("G@FLIP", cmdGFlip),
    bind("G@CHRCLEAR", cmdGChrClear), bind("G@CHRCLEARRECT", cmdGChrClearRect), bind("G@CHRLOAD", cmdGChrLoad),
    bind("G@RELEASE", cmdGRelease), bind("G@CHRCOPY", cmdGChrCopy), bind("G@CHRCOPYF", cmdGChrCopyF),
    bind("G@CHRCOPYC", cmdGChrCopyC), bind("G@CHRCOPY2", cmdGChrCopy2), bind("G@CHRCOPYF2", cmdGChrCopyF2),
    bind("G@CHRCOPYC2", cmdGChrCopyC2), bind("G@CHRRECT", cmdGChrRect), bind("G@CHRSAVE", cmdGChrSave),
    bind("G@CHRMAKE", cmdGChrMake), bind("G@CHRLOADCKEY", cmdGChrLoadCKey), bind("G@CHRCOLORA", cmdGChrColorA),
    bind("G@CHRSETBLEND", cmdGChrSetBlend), bind("G@CHREFBLUR", cmdGChrEfBlur), bind("G@CHREFMONO", cmdGChrEfMono),
};
static_assert(vm::eachCommandOnce(bindings));
}  // namespace

std::span<const vm::CommandBinding> graphicsCommands() { return bindings; }

}  // namespace graphics2d
