// What 2D drawing costs on the real device (headless: Mesa's software
// rasteriser): 32 x 32 alpha-blended sprite copies through the copy routine,
// the same sprites drawn by SDL's own 2D renderer on its OpenGL backend in the
// same run, whole frames of a program copying 1000 sprites, and G@PRINT of a
// 40-character Japanese line. Every measured batch ends with a read-back of
// one pixel, so the drawing has really been done.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "graphics2d/chr_image.h"
#include "graphics2d/graphics_system.h"
#include "graphics2d/image_copy.h"
#include "graphics2d/text_draw.h"
#include "platform/os/text_codec.h"
#include "platform/window/window.h"
#include "vm/program_loader.h"
#include "app/player.h"
#include "vm/vm_context.h"
#include "support/test_support.h"

namespace {

using namespace graphics2d;

constexpr int screenWidth = 640, screenHeight = 480;
constexpr int spritesPerBatch = 1000;

// Where sprite i of a batch goes: spread over the screen, partly overlapping.
int spriteX(int i) { return (i * 37) % (screenWidth - 32); }
int spriteY(int i) { return (i * 53) % (screenHeight - 32); }

uint32_t spritePixel(int x, int y)
{
    int dx = x - 16, dy = y - 16;
    uint32_t alpha = uint32_t(std::max(0, 255 - (dx * dx + dy * dy) * 255 / 256));
    return alpha << 24 | 0x00FF8040u;
}

// The player's graphics system on a headless window, set up for 640 x 480.
struct Graphics {
    vm::HandleTable handles;
    vm::PresentedFrames frames;
    std::unique_ptr<platform::Window> window = platform::createSdlWindow({true});
    std::unique_ptr<GraphicsSystem> gs;

    Graphics()
    {
        gs = std::make_unique<GraphicsSystem>(handles, frames, window.get());
        if (setupDisplay(*gs, {screenWidth, screenHeight, 32, 1, 1}) != SetupStatus::Ready)
            std::abort();
    }
    ~Graphics() { gs.reset(); }

    void finish()
    {
        std::vector<uint32_t> pixel;
        gs->device->readTexture(gs->screenImage->currentTexture()->texture, {0, 0, 1, 1}, pixel);
    }
};

void BM_CopyRoutineSprites(benchmark::State& state)
{
    Graphics g;
    ChrImage* sprite = nullptr;
    makeChrImage(*g.gs, 32, 32, true, sprite);
    std::vector<uint32_t> argb;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            argb.push_back(spritePixel(x, y));
    g.gs->device->writeTexture(sprite->currentTexture()->texture, {0, 0, 32, 32}, argb.data(), 32 * 4);
    // Blended by alpha alone, as SDL's renderer draws them; the alpha test of
    // a keyed image is left out of the comparison.
    sprite->alphaTest = state.range(0) != 0;
    ChrImage& screen = *g.gs->screenImage;
    auto batch = [&] {
        for (int i = 0; i < spritesPerBatch; ++i)
            copyImage(*g.gs, CopyVariant::CopyC, *sprite, screen, {0, 1.0f, 0.0f, 0.0f, spriteX(i), spriteY(i)});
        g.finish();
    };
    batch();  // links the shader variant, as SDL's renderer compiles its shaders when it is made
    for (auto _ : state)
        batch();
    state.SetItemsProcessed(state.iterations() * spritesPerBatch);
}
BENCHMARK(BM_CopyRoutineSprites)->ArgName("alphaTest")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same sprites through SDL_RenderCopy on SDL's OpenGL renderer, drawn
// into a 640 x 480 target texture as the copy routine draws into the screen image.
void BM_SdlRenderCopySprites(benchmark::State& state)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, screenWidth, screenHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    state.SetLabel(info.name);
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                            screenWidth, screenHeight);
    SDL_Texture* sprite = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 32, 32);
    std::vector<uint32_t> argb;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            argb.push_back(spritePixel(x, y));
    SDL_UpdateTexture(sprite, nullptr, argb.data(), 32 * 4);
    SDL_SetTextureBlendMode(sprite, SDL_BLENDMODE_BLEND);
    SDL_SetRenderTarget(renderer, target);
    auto batch = [&] {
        for (int i = 0; i < spritesPerBatch; ++i) {
            SDL_Rect dst{spriteX(i) - 16, spriteY(i) - 16, 32, 32};
            SDL_RenderCopy(renderer, sprite, nullptr, &dst);
        }
        uint32_t pixel = 0;
        SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    };
    batch();
    for (auto _ : state)
        batch();
    state.SetItemsProcessed(state.iterations() * spritesPerBatch);
    SDL_DestroyTexture(sprite);
    SDL_DestroyTexture(target);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_SdlRenderCopySprites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrintJapaneseLine(benchmark::State& state)
{
    Graphics g;
    std::string line = platform::utf8ToSjis("日本語の文章を表示する速さを測るための四十文字の行です。漢字かなカナ混じり文。例文！");
    line.resize(80);  // 40 double-byte characters
    ChrImage& screen = *g.gs->screenImage;
    printText(*g.gs, screen, 0, 0, line);  // the glyphs are rasterised once, outside the measurement
    int row = 0;
    for (auto _ : state) {
        printText(*g.gs, screen, 0, (row++ % 18) * 26, line);
        if (row % 18 == 0)
            g.finish();
    }
    g.finish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintJapaneseLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A program that copies 1000 alpha-blended 32 x 32 sprites a frame and
// flips, run in process: one benchmark iteration is one frame.
const char* const spriteProgram = R"(.func main frame=60
native
  mov dword ptr [ebx+40], 640
  mov dword ptr [ebx+44], 480
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], 1
  mov dword ptr [ebx+60], 0
  mov dword ptr [ebx+64], 255
  mov dword ptr [ebx+68], 32
  mov dword ptr [ebx+72], 0x3f800000
  mov dword ptr [ebx+76], 128
  vmgoto go
endnative
go:
command G@SETUP 20 10 11 12 13 14
command G@CHRMAKE 21 17 17 15
command G@CHRCOLORA 0 21 16 16 16 19
frame:
command G@CHRCLEAR 0 20 15 15 15 15
native
  mov dword ptr [ebx+100], 0
  vmgoto sprite
endnative
sprite:
native
  mov eax, [ebx+100]
  imul eax, 37
  xor edx, edx
  mov ecx, 608
  div ecx
  mov [ebx+88], edx
  mov eax, [ebx+100]
  imul eax, 53
  xor edx, edx
  mov ecx, 448
  div ecx
  mov [ebx+92], edx
  vmgoto copy
endnative
copy:
command G@CHRCOPYC 0 21 20 22 23 15 18 15
native
  inc dword ptr [ebx+100]
  cmp dword ptr [ebx+100], 1000
  jge flip
  vmgoto sprite
flip:
  vmgoto show
endnative
show:
command G@FLIP 0
native
  vmgoto frame
endnative
)";

void BM_ProgramFrames1000Sprites(benchmark::State& state)
{
    testsupport::TempDir dir;
    auto game = dir / "sprites.vxi";
    if (testsupport::assemble(spriteProgram, game).exitCode != 0) {
        state.SkipWithError("vxasm failed");
        return;
    }
    app::Player rt;
    rt.config.headless = true;
    std::unique_ptr<platform::Window> window = platform::createSdlWindow({true});
    rt.window = window.get();
    rt.boxes = std::make_unique<vm::MessageBoxes>(rt.config, rt.window);
    rt.memory = std::make_unique<platform::GuestMemory>();
    rt.engine = platform::createUnicornEngine(*rt.memory);
    vm::buildCommandRows(rt.state.commandRows);
    if (vm::loadProgramFile(game.string(), *rt.memory, rt.state.programFile) != vm::LoadStatus::Loaded)
        std::abort();
    rt.state.gameFolder = dir.path().string();
    rt.makeVm();
    rt.createSubsystems();
    const vm::ProgramFile& f = rt.state.programFile;
    rt.vm->install(f.buffer + f.imageOffset, f.size - f.imageOffset);
    rt.vm->runTurn();  // G@SETUP yields
    rt.vm->runTurn();  // the first frame links the shader variants it uses
    for (auto _ : state) {
        if (!rt.vm->runTurn()) {
            state.SkipWithError("the program ended");
            break;
        }
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    rt.endProgram();
}
BENCHMARK(BM_ProgramFrames1000Sprites)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
