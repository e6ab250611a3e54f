// What skinning costs G3@RENDER on the real device (headless: Mesa's software
// rasteriser), 640 x 480: 100 animated characters sharing one skinned model
// (each its own controller, a different time in the same walk; a small and a
// bigger model), drawn
// - skinned: one draw per bone combination with its palette in the effect;
// - rigid: the same objects, animation and frames, with the skin's mesh drawn
//   as a plain mesh of its frame (what the frames cost without the skinning),
// in the same run. The ratio of the two frame rates is the skinning overhead.
// Every iteration ends with glFinish, so the card's work is counted.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "graphics2d/graphics_system.h"
#include "graphics2d/image_copy.h"
#include "platform/window/window.h"
#include "render3d/scene_render.h"
#include "scene3d/animation_playback.h"
#include "scene3d/model_hierarchy.h"
#include "scene3d/model_loader.h"
#include "scene3d/scene.h"
#include "vm/handle_table.h"
#include "vm/run_state.h"

namespace {

using namespace graphics2d;
using scene3d::FrameObject;

constexpr int screenWidth = 640, screenHeight = 480, characterCount = 100;

// A small character (272 vertices, one palette of 10 bones, 3 influences)
// and a bigger one (3279 vertices, two palettes of up to 26, 4 influences).
struct CrowdModel {
    const char* file;
    const char* set;  // null: the first set
};
constexpr CrowdModel crowdModels[] = {{"cool_guy.x", nullptr}, {"kwx_3animsets.x", "Wuson_Run"}};

struct Crowd {
    vm::HandleTable handles;
    vm::PresentedFrames frames;
    std::unique_ptr<platform::Window> window = platform::createSdlWindow({true});
    std::unique_ptr<GraphicsSystem> gs;

    Crowd(const CrowdModel& character, bool skinned)
    {
        gs = std::make_unique<GraphicsSystem>(handles, frames, window.get());
        gs->scene = scene3d::createScene(handles);
        if (setupDisplay(*gs, {screenWidth, screenHeight, 32, 1, 0}) != SetupStatus::Ready)
            std::abort();
        scene3d::Scene& scene = *gs->scene;
        uint32_t light = scene3d::makeLight(scene, scene3d::LightKind::Directional, 1.0f, 1.0f, 1.0f, 1.0f);
        scene3d::attachObject(scene, *scene3d::findObject(scene, light), scene.root);
        scene.camera.eye = {0.0f, 0.0f, -30.0f};
        scene.camera.changed = true;
        uint32_t firstHandle = 0;
        const std::string file = std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/x/" + character.file;
        for (int i = 0; i < characterCount; ++i) {
            scene3d::ModelLoad load = scene3d::loadModel(*gs, file);
            FrameObject* f = scene3d::findFrame(scene, load.handle);
            if (load.status != scene3d::ModelLoadStatus::Done || f == nullptr || f->animSets.empty())
                std::abort();
            scene3d::attachObject(scene, *scene3d::findObject(scene, load.handle), scene.root);
            if (i == 0)
                firstHandle = load.handle;
            float fit = 1.2f / f->boundsRadius;
            f->scale = glm::vec3(fit);
            f->position = glm::vec3(float(i % 10) * 2.6f - 11.7f, float(i / 10) * 2.0f - 9.0f, 0.0f) -
                          f->boundsCentre * fit;
            int32_t set = character.set != nullptr ? scene3d::findAnimationSet(*f, character.set) : 0;
            if (set < 0)
                std::abort();
            double period = scene3d::animationPeriod(*f->animSets[size_t(set)]);
            scene3d::startAnimation(*f, set, 1, 0.0);
            f->animStep = period / 97.0;
            for (int k = 0; k < i; ++k)
                scene3d::advanceAnimation(*f, 0.0);
        }
        // Every character shares the one hierarchy the first load made.
        model = scene3d::findFrame(scene, firstHandle)->model;
        if (!skinned)
            for (scene3d::ModelMeshContainer& c : model->containers) {
                // The skin's own mesh, drawn as a rigid mesh of its frame.
                c.skinWeights.clear();
                c.boneFrames.clear();
                c.blendedMesh.reset();
            }
    }
    ~Crowd()
    {
        model.reset();
        gs.reset();
    }

    std::shared_ptr<scene3d::ModelHierarchy> model;
};

void crowd(benchmark::State& state, bool skinned)
{
    Crowd c(crowdModels[state.range(0)], skinned);
    int skins = 0;
    for (const scene3d::ModelMeshContainer& m : c.model->containers)
        skins += m.blendedMesh != nullptr;
    if (skinned != (skins > 0))
        std::abort();
    for (auto _ : state) {
        clearImage(*c.gs, *c.gs->screenImage, 0, 0, 0, 0, false);
        render3d::renderScene(*c.gs, 0, 0, 1000);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // How much of the screen the crowd covers, so both runs are seen to draw the same.
    std::vector<uint32_t> argb;
    readImagePixels(*c.gs, *c.gs->screenImage, argb);
    double lit = 0;
    for (uint32_t p : argb)
        lit += (p & 0x00FFFFFFu) != 0;
    state.counters["lit"] = lit / double(std::max<size_t>(argb.size(), 1));
}

void BM_CrowdRigid(benchmark::State& state) { crowd(state, false); }
void BM_CrowdSkinned(benchmark::State& state) { crowd(state, true); }
BENCHMARK(BM_CrowdRigid)->ArgName("model")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CrowdSkinned)->ArgName("model")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
