#include "graphics2d/graphics_system.h"

#include "graphics2d/display_modes.h"
#include "graphics2d/image_effects.h"
#include "platform/window/window.h"
#include "vm/run_state.h"

namespace graphics2d {

using platform::GpuDevice;
using platform::TlVertex;

GraphicsSystem::GraphicsSystem(vm::HandleTable& handleTable, vm::PresentedFrames& presented,
                               platform::Window* mainWindow, platform::ProgramPaths* programPaths)
    : handles(handleTable), frames(presented), window(mainWindow), paths(programPaths)
{
    if (window != nullptr)
        display = window->createDisplayWindow();
}

GraphicsSystem::~GraphicsSystem()
{
    frames.setReader(nullptr);
    releaseText(*this);
    releaseAllImages(*this);
    device.reset();
}

namespace {

// The first G@SETUP: the device with its back buffer, the display-mode list
// and the screen image record.
SetupStatus createDevice(GraphicsSystem& gs, const SetupRequest& request)
{
    gs.shaderMode = request.effectsSwitch == 0 ? 1 : 0;
    if (gs.window == nullptr || gs.display == nullptr || gs.display->desktopMode().width <= 0)
        return SetupStatus::DeviceFailed;
    platform::PresentParams params;
    if (request.windowMode == windowModeFullScreen) {
        params.backBufferWidth = request.width;
        params.backBufferHeight = request.height;
    } else {
        // A windowed back buffer takes the drawing area's size, which the
        // window was just given.
        gs.display->clientSize(params.backBufferWidth, params.backBufferHeight);
    }
    params.multisampleCount = 4;
    gs.device = gs.window->createGpuDevice(params);
    if (!gs.device)
        return SetupStatus::DeviceFailed;
    // The device always runs shaders, so shader mode stays as the program chose it.
    // The scene effect and its ramps are made by the first 3D render instead:
    // a 2D game never pays for compiling them, and on this device they
    // cannot fail where the image effect did not.
    if (gs.shaderMode == 1 && !makeImageEffect(gs))
        return SetupStatus::DeviceFailed;
    if (gs.displayModes.empty())
        gs.displayModes = collectDisplayModes(*gs.display);
    gs.cameraChanged = true;
    gs.frames.setReader([&gs](vm::Picture& picture) {
        return gs.device && gs.device->readPresented(picture.width, picture.height, picture.rgba);
    });
    gs.screenImage = newChrImage(gs, request.width, request.height);
    return gs.screenImage != nullptr ? SetupStatus::Ready : SetupStatus::NoScreenImage;
}

// Every G@SETUP gives the screen image a new texture and depth surface of the
// requested size; the image's recorded size stays the first one.
bool renewScreenTargets(GraphicsSystem& gs, int width, int height)
{
    ChrImage& screen = *gs.screenImage;
    TextureRecord* texture = makeRenderTexture(gs, width, height);
    if (texture == nullptr)
        return false;
    platform::GpuDepthSurface depth = makeDepthSurface(gs, width, height);
    if (depth == 0) {
        releaseTextureRef(gs, texture);
        return false;
    }
    releaseTextureRef(gs, screen.textures[screen.current]);
    gs.device->releaseDepthSurface(screen.depthSurface);
    screen.textures[screen.current] = texture;
    screen.depthSurface = depth;
    return true;
}

}  // namespace

SetupStatus setupDisplay(GraphicsSystem& gs, const SetupRequest& request)
{
    gs.setupWidth = gs.areaWidth = request.width;
    gs.setupHeight = gs.areaHeight = request.height;
    gs.windowMode = uint8_t(request.windowMode);
    if (request.windowMode != windowModeFullScreen && request.windowMode != windowModeWindowed)
        return SetupStatus::BadWindowMode;
    if (gs.display != nullptr) {
        if (request.windowMode == windowModeWindowed)
            gs.display->setClientSize(request.width, request.height);
        else
            gs.display->enterFullScreen();
    }
    gs.viewport = {0, 0, request.width, request.height, 0.0f, 1.0f};
    if (!gs.device) {
        SetupStatus created = createDevice(gs, request);
        if (created != SetupStatus::Ready)
            return created;
    }
    gs.screenImage->depthBits = uint32_t(request.colourDepth);
    if (!renewScreenTargets(gs, request.width, request.height))
        return SetupStatus::DeviceFailed;

    GpuDevice& device = *gs.device;
    bindTarget(gs, nullptr);
    device.clear(platform::clearTarget | platform::clearZBuffer, nullptr, 0x00000000, 1.0f, 0);
    platform::DeviceState state = device.state();
    state.render.ditherEnable = true;
    state.render.zEnable = true;
    state.render.alphaBlendEnable = true;
    device.setState(state);
    gs.sceneOpen = true;
    return SetupStatus::Ready;
}

void flipScreen(GraphicsSystem& gs)
{
    GpuDevice& device = *gs.device;
    device.setRenderTarget(device.backBuffer(), 0);
    device.clear(platform::clearTarget, nullptr, 0, 1.0f, 0);
    platform::DeviceState saved = device.state();
    platform::DeviceState state = saved;
    state.render.zEnable = false;
    state.render.alphaBlendEnable = false;
    state.render.zWriteEnable = false;
    device.setState(state);

    // The right and bottom edges lie half a pixel beyond the picture, not on
    // it; kept as the player has always drawn this quad. The vertex format has
    // no colour, which reads as opaque white.
    float w = float(gs.setupWidth) + 0.5f, h = float(gs.setupHeight) + 0.5f;
    gs.flipQuad[0] = TlVertex{0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f};
    gs.flipQuad[1] = TlVertex{w, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f};
    gs.flipQuad[2] = TlVertex{0.0f, h, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f};
    gs.flipQuad[3] = TlVertex{w, h, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f};
    const TextureRecord* screen = gs.screenImage->currentTexture();
    device.setTexture(screen != nullptr ? screen->texture : 0);
    device.drawQuads(gs.flipQuad, 1);

    state.render.zEnable = true;
    state.render.alphaBlendEnable = true;
    state.render.zWriteEnable = true;
    device.setState(state);
    gs.sceneOpen = false;
    // A frame that cannot be shown is lost; nothing the program made is.
    device.present();
    gs.sceneOpen = true;
    ++gs.frameCount;
    gs.frameTimed = false;
    gs.frames.notePresented();
    updateDrawingArea(gs);
}

void setWindowStyle(GraphicsSystem& gs, uint32_t style)
{
    if (gs.display != nullptr)
        gs.display->setStyle(style | platform::windowStyle::visible);
}

void updateDrawingArea(GraphicsSystem& gs)
{
    if (gs.display == nullptr || gs.windowMode != windowModeWindowed)
        return;
    gs.display->clientSize(gs.areaWidth, gs.areaHeight);
}

}  // namespace graphics2d
