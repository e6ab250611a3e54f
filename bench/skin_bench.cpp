// What skinning costs G3@RENDER on the real device (headless: Mesa's software
// rasteriser), 640 x 480: 100 characters sharing one skinned model (a small
// and a bigger one), each at its own time in the same animation, drawn
// - skinned: animated, one draw per bone combination with its palette in the
//   effect (the animation advance of every character included);
// - rigid: the same triangles, frozen in the characters' starting poses as
//   plain meshes skinned once on the CPU, with the same material, scale and
//   place;
// frame for frame in turn in the same run. The ratio of the two frame rates
// is the skinning overhead.
// Every iteration ends with glFinish, so the card's work is counted.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

    explicit Crowd(const CrowdModel& character)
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
        const std::string file = std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/x/" + character.file;
        for (int i = 0; i < characterCount; ++i) {
            scene3d::ModelLoad load = scene3d::loadModel(*gs, file);
            FrameObject* f = scene3d::findFrame(scene, load.handle);
            if (load.status != scene3d::ModelLoadStatus::Done || f == nullptr || f->animSets.empty())
                std::abort();
            scene3d::attachObject(scene, *scene3d::findObject(scene, load.handle), scene.root);
            handles_.push_back(load.handle);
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
        model = scene3d::findFrame(scene, handles_.front())->model;
        freezeCharacters();
    }

    // Beside each character, a plain mesh object holding its skins as the
    // CPU skins them in its starting pose, with its material, scale and place.
    void freezeCharacters()
    {
        scene3d::Scene& scene = *gs->scene;
        for (uint32_t handle : handles_) {
            FrameObject& f = *scene3d::findFrame(scene, handle);
            f.animController->advanceTime(0.0);  // writes its pose into the shared frames
            scene3d::updateCombinedMatrices(*model, glm::mat4(1.0f));
            uint32_t value = scene3d::makeMeshObject(scene, posedMesh(*model));
            scene3d::ObjectHandle* node = scene3d::findObject(scene, value);
            scene3d::attachObject(scene, *node, scene.root);
            node->frame->material = model->containers.front().materials.front();
            node->frame->scale = f.scale;
            node->frame->position = f.position;
            rigid_.push_back(node->frame.get());
            skinned_.push_back(&f);
        }
    }

    // Shows the skinned characters or their rigid twins; hidden objects are
    // neither drawn nor animated.
    void show(bool skinned)
    {
        for (FrameObject* f : skinned_)
            f->enable = skinned ? 1 : 0;
        for (FrameObject* f : rigid_)
            f->enable = skinned ? 0 : 1;
    }

    // One frame as programs draw it, seconds of wall time until the card is done.
    double drawFrame()
    {
        auto start = std::chrono::steady_clock::now();
        clearImage(*gs, *gs->screenImage, 0, 0, 0, 0, false);
        render3d::renderScene(*gs, 0, 0, 1000);
        glFinish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The part of the screen drawn on, to see that both crowds cover the same.
    double litShare()
    {
        std::vector<uint32_t> argb;
        readImagePixels(*gs, *gs->screenImage, argb);
        double lit = 0;
        for (uint32_t p : argb)
            lit += (p & 0x00FFFFFFu) != 0;
        return lit / double(std::max<size_t>(argb.size(), 1));
    }

    // The model's triangles where its frames put them, indexed as drawn:
    // skins through their palettes, rigid meshes through their frame's matrix.
    static std::shared_ptr<scene3d::Mesh> posedMesh(const scene3d::ModelHierarchy& model)
    {
        auto out = std::make_shared<scene3d::Mesh>();
        for (const scene3d::ModelMeshContainer& c : model.containers) {
            const uint32_t base = uint32_t(out->vertices.size());
            const glm::mat4& combined = model.frames[size_t(c.frame)].combined;
            if (c.blendedMesh == nullptr) {
                for (const scene3d::MeshVertex& v : c.mesh->vertices)
                    out->vertices.push_back({glm::vec3(combined * glm::vec4(v.position, 1.0f)),
                                             glm::mat3(combined) * v.normal});
                for (uint32_t i : c.mesh->indices)
                    out->indices.push_back(base + i);
                continue;
            }
            const scene3d::BlendedMesh& skin = *c.blendedMesh;
            std::vector<glm::mat4> boneWorld, palette(skin.paletteSize, glm::mat4(1.0f));
            for (int frame : c.boneFrames)
                boneWorld.push_back(model.frames[size_t(frame)].combined);
            out->vertices.resize(base + skin.vertices.size());
            // Each combination's faces use the vertices of its own range.
            for (const scene3d::BoneCombination& combination : skin.combinations) {
                scene3d::fillPalette(combination, c.boneOffsets, boneWorld, palette);
                for (uint32_t v = combination.vertexStart; v < combination.vertexStart + combination.vertexCount; ++v) {
                    scene3d::SkinnedPoint p = scene3d::skinVertex(skin.vertices[v], palette, skin.influenceCount);
                    out->vertices[base + v] = {p.position, p.normal};
                }
            }
            for (uint32_t i : skin.indices)
                out->indices.push_back(base + i);
        }
        return out;
    }

    ~Crowd()
    {
        model.reset();
        gs.reset();
    }

    std::shared_ptr<scene3d::ModelHierarchy> model;
    std::vector<uint32_t> handles_;  // the characters' frame objects
    std::vector<FrameObject*> skinned_, rigid_;
};

// Skinned and rigid frames alternate, so that the load of a shared machine
// falls on both alike; each iteration is one frame of each.
void BM_SkinningOverhead(benchmark::State& state)
{
    Crowd c(crowdModels[state.range(0)]);
    double skinnedSeconds = 0.0, rigidSeconds = 0.0;
    for (auto _ : state) {
        c.show(true);
        skinnedSeconds += c.drawFrame();
        c.show(false);
        rigidSeconds += c.drawFrame();
    }
    c.show(true);
    c.drawFrame();
    double skinnedLit = c.litShare();
    c.show(false);
    c.drawFrame();
    double rigidLit = c.litShare();
    double frames = double(state.iterations());
    state.counters["skinnedFps"] = frames / skinnedSeconds;
    state.counters["rigidFps"] = frames / rigidSeconds;
    state.counters["skinnedPerRigid"] = rigidSeconds / skinnedSeconds;  // frame-rate ratio
    state.counters["skinnedLit"] = skinnedLit;
    state.counters["rigidLit"] = rigidLit;
}
BENCHMARK(BM_SkinningOverhead)->ArgName("model")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
