// The graphics system: the device, the screen image, every ChrImage and
// texture, fonts and effects. Created at start-up without a device; G@SETUP
// sets the device up.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics2d/chr_image.h"
#include "graphics2d/text_draw.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_device_display.h"
#include "vm/subsystem.h"

namespace platform {
class ProgramPaths;
class Window;
}
namespace scene3d {
struct Scene;
}
namespace render3d {
struct SceneRenderer;
}
namespace vm {
class HandleTable;
class PresentedFrames;
}  // namespace vm

namespace graphics2d {

// A viewport in pixels of the render target, with its depth range.
struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 0.0f;
};

// The soft shadows' render targets (1024 x 1024), made by the first render
// that needs them and kept while the device lives; 0 until then.
struct ShadowTargets {
    platform::GpuTexture map = 0, receiver = 0, blur = 0;
    platform::GpuDepthSurface mapDepth = 0, receiverDepth = 0;
    bool made() const { return map != 0 && receiver != 0 && blur != 0 && mapDepth != 0 && receiverDepth != 0; }
};

constexpr uint8_t windowModeFullScreen = 0;
constexpr uint8_t windowModeWindowed = 1;
constexpr uint8_t windowModeNone = 255;  // no G@SETUP yet

struct GraphicsSystem : vm::Subsystem {
    // `paths` resolves the file names of image loads and saves (null: names
    // are taken as host paths).
    GraphicsSystem(vm::HandleTable& handles, vm::PresentedFrames& frames, platform::Window* window,
                   platform::ProgramPaths* paths = nullptr);
    ~GraphicsSystem() override;

    vm::HandleTable& handles;
    vm::PresentedFrames& frames;
    platform::Window* window;  // may be null in tests that never set a device up
    platform::ProgramPaths* paths;
    std::unique_ptr<platform::DisplayWindow> display;
    std::unique_ptr<platform::GpuDevice> device;  // made by the first G@SETUP

    // Live records by handle; the handle table keeps their newest-first order.
    std::unordered_map<uint32_t, std::unique_ptr<ChrImage>> images;
    std::unordered_map<uint32_t, std::unique_ptr<TextureRecord>> textureRecords;

    int setupWidth = 0, setupHeight = 0;
    uint8_t windowMode = windowModeNone;
    int areaWidth = 0, areaHeight = 0;  // the drawing area the mouse is scaled by
    uint32_t colourKey = 0xFF000000;    // opaque black; 0 = no key
    std::vector<platform::DisplayMode> displayModes;
    ChrImage* screenImage = nullptr;
    uint32_t shaderMode = 1;  // 1 = shader effects in use, 0 = fixed-function drawing only
    bool frameTimed = true;
    platform::TlVertex flipQuad[4] = {};
    platform::GpuEffect imageEffect = 0;      // blur and monotone (image_effects.h); the device owns it
    platform::QuadVertex screenQuad[4] = {};  // the full-target quad of post-processing passes
    TextState text;
    // The 3D side's state. The scene (registry, root, camera) is made at
    // start-up by the 3D side; shared_ptr so that this record needs none of
    // its definitions. G@SETUP resets the viewport to the whole screen (depth
    // 0..1) and, the first time, marks the camera changed.
    std::shared_ptr<scene3d::Scene> scene;
    Viewport viewport;
    bool cameraChanged = false;
    std::shared_ptr<render3d::SceneRenderer> renderer;  // the scene effect and uploaded meshes, made by the first render
    ShadowTargets shadowTargets;
    bool sceneOpen = false;
    uint32_t frameCount = 0;
    uint32_t framesPerSecond = 0, fpsNextUpdate = 0;
};


struct SetupRequest {
    int width = 0, height = 0;
    int colourDepth = 0;
    int windowMode = windowModeWindowed;
    int effectsSwitch = 0;  // 0 = use shader effects, anything else = fixed function only
};

enum class SetupStatus {
    Ready,
    BadWindowMode,  // not 0 or 1
    DeviceFailed,   // no device, no image effect in shader mode, no back buffer, no screen texture or depth surface
    NoScreenImage,  // the screen image record could not be made
};

// G@SETUP's work: the window, the device on the first call, the screen image's
// texture and depth surface of width x height, cleared, a scene open.
SetupStatus setupDisplay(GraphicsSystem& gs, const SetupRequest& request);

// G@FLIP's work: the screen image onto the back buffer with the flip quad,
// then presents it. Counts the frame.
void flipScreen(GraphicsSystem& gs);

// G@WINDOWSET: the window's frame style (Win32 style bits); works without a device.
void setWindowStyle(GraphicsSystem& gs, uint32_t style);

// Follows the window's drawing area in windowed mode (each side at least 1).
void updateDrawingArea(GraphicsSystem& gs);

}  // namespace graphics2d
