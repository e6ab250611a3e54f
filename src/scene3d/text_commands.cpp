#include "scene3d/text_commands.h"

#include "graphics2d/text_draw.h"
#include "scene3d/command_args.h"
#include "scene3d/text_mesh.h"

namespace scene3d {

using vm::VmContext;

namespace {

// The faces G3@FRMFONT and the default font ask for (Shift-JIS).
const char* const namedFaceSjis = "tahoma";
const char* const halfWidthGothicSjis = "MS \x83\x53\x83\x56\x83\x62\x83\x4e";  // "MS ゴシック"
const char* const fullWidthGothicSjis = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // "ＭＳ ゴシック"
constexpr int shiftJisCharset = 128;

// The font request as made into the scene's text font; false when nothing
// usable is installed.
bool selectTextFont(VmContext& vm, const fonts::FontRequest& request)
{
    graphics2d::GraphicsSystem& gs = *vm.subsystem<graphics2d::GraphicsSystem>();
    Scene& scene = sceneOf(vm);
    scene.textFont.reset();
    if (!gs.text.library)
        gs.text.library = std::make_unique<fonts::FontLibrary>();
    std::optional<TextFont> font = openTextFont(*gs.text.library, request);
    if (!font)
        return false;
    scene.textFont = std::make_shared<const TextFont>(std::move(*font));
    return true;
}

}  // namespace

// G3@FRMMAKETEXT: text, deviation, extrusion. Letters one unit (an em) high
// on the baseline y = 0, from x = 0, extruded from z = 0 to z = -extrusion.
// The font is the one chosen when the object is made; a later G3@FRMFONT
// leaves the object as it is. A refused deviation or extrusion (negative,
// NaN, infinite) or a text with nothing to draw is error 630.
uint32_t cmdG3FrmMakeText(VmContext& vm)
{
    Scene& scene = sceneOf(vm);
    if (!scene.textFont) {
        fonts::FontRequest request;
        request.height = 24;
        request.weight = 0;
        request.charset = shiftJisCharset;
        request.faceSjis = fullWidthGothicSjis;
        if (!selectTextFont(vm, request)) {
            vm.reportError(ErrorCode::BadParameter);
            return 0;
        }
    }
    std::u32string text = decodeProgramText(vm.argText(0));
    TextMesh made = makeTextMesh(*scene.textFont, text, vm.argFloat(1), vm.argFloat(2));
    if (made.mesh == nullptr) {
        vm.reportError(ErrorCode::Failed);
        return 0;
    }
    return makeMeshObject(scene, std::move(made.mesh));
}

// G3@FRMFONT: height, width, italic (exactly 1), character set, text. Any
// text gives "tahoma" in the chosen character set; no text the Japanese
// gothic in the Japanese set. The outlines are drawn one em high whatever
// the height and width (they only choose the face). No usable font is
// error 660, and text objects made afterwards use the default font.
uint32_t cmdG3FrmFont(VmContext& vm)
{
    fonts::FontRequest request;
    request.height = vm.argInt(0);
    request.weight = 0;
    request.italic = vm.argInt(2) == 1;
    if (vm.argIsAbsent(4)) {
        request.charset = shiftJisCharset;
        request.faceSjis = halfWidthGothicSjis;
    } else {
        request.charset = graphics2d::fontCharset(vm.argInt(3));
        request.faceSjis = namedFaceSjis;
    }
    if (!selectTextFont(vm, request)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    return 1;
}

}  // namespace scene3d
