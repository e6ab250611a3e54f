// What G3@RENDER costs on the real device (headless: Mesa's software
// rasteriser), 640 x 480:
// - scene throughput: 1000 lit 16 x 16 spheres (opaque) and 200 translucent
//   boards, through the render passes, against a plain OpenGL 3.3 loop that
//   draws the same meshes with the same linked shader program and the same
//   uniform values in the same run (the floor a renderer cannot beat here);
// - the post-processing: a 640 x 480 frame of 100 spheres over a ground slab,
//   plain, with soft shadows (every sphere casting, the slab receiving), with
//   depth of field, and with both, each frame cleared as programs do;
// - the CPU passes alone (transform, collect with light choice, sort) per
//   object at 1k, 10k and 100k objects, nothing drawn.
// Every drawing iteration ends with glFinish, so the card's work is counted.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics2d/graphics_system.h"
#include "graphics2d/image_copy.h"
#include "platform/window/window.h"
#include "render3d/render_passes.h"
#include "render3d/scene_render.h"
#include "vm/handle_table.h"
#include "vm/run_state.h"
#include "scene3d/light_choice.h"
#include "scene3d/primitives.h"
#include "scene3d/scene.h"

namespace {

using namespace graphics2d;
using scene3d::FrameObject;

constexpr int screenWidth = 640, screenHeight = 480;

struct Graphics {
    vm::HandleTable handles;
    vm::PresentedFrames frames;
    std::unique_ptr<platform::Window> window = platform::createSdlWindow({true});
    std::unique_ptr<GraphicsSystem> gs;

    Graphics()
    {
        gs = std::make_unique<GraphicsSystem>(handles, frames, window.get());
        gs->scene = scene3d::createScene(handles);
        if (setupDisplay(*gs, {screenWidth, screenHeight, 32, 1, 0}) != SetupStatus::Ready)
            std::abort();
    }
    ~Graphics() { gs.reset(); }

    FrameObject& add(std::shared_ptr<const scene3d::Mesh> mesh)
    {
        scene3d::Scene& scene = *gs->scene;
        uint32_t value = scene3d::makeMeshObject(scene, std::move(mesh));
        scene3d::ObjectHandle* node = scene3d::findObject(scene, value);
        scene3d::attachObject(scene, *node, scene.root);
        return *node->frame;
    }

    void light()
    {
        scene3d::Scene& scene = *gs->scene;
        uint32_t value = scene3d::makeLight(scene, scene3d::LightKind::Directional, 1.0f, 1.0f, 1.0f, 1.0f);
        scene3d::attachObject(scene, *scene3d::findObject(scene, value), scene.root);
    }
};

// 1000 lit spheres on a 40 x 25 grid, or 200 translucent boards in ten rows.
void buildScene(Graphics& g, bool boards)
{
    g.light();
    scene3d::Scene& scene = *g.gs->scene;
    scene.camera.eye = {0.0f, 0.0f, -60.0f};
    scene.camera.changed = true;
    if (!boards) {
        for (int i = 0; i < 1000; ++i) {
            FrameObject& f = g.add(scene3d::makeSphere(0.6f, 16, 16));
            f.position = {float(i % 40) * 1.5f - 29.0f, float(i / 40) * 1.5f - 18.0f, 0.0f};
        }
        return;
    }
    auto board = scene3d::makeBoard();
    for (int i = 0; i < 200; ++i) {
        FrameObject& f = g.add(board);
        f.boardSize = {0.064f, 0.048f};
        f.position = {float(i % 20) * 3.0f - 28.5f, float(i / 20) * 3.0f - 13.5f, float(i % 7)};
        f.blendAlpha = 0.5f;
        f.srcBlend = 14;
        f.dstBlend = 15;
    }
}

void sceneThroughput(benchmark::State& state, bool boards)
{
    Graphics g;
    buildScene(g, boards);
    for (auto _ : state) {
        render3d::renderScene(*g.gs, 0, 0, 1000);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor: the program, target and uniform values the renderer left in
// place, then one uniform (the world matrix) and one indexed draw per object
// from vertex arrays of our own holding the same vertices.
void plainLoop(benchmark::State& state, bool boards)
{
    Graphics g;
    buildScene(g, boards);
    render3d::renderScene(*g.gs, 0, 0, 1000);
    glFinish();
    GLint program = 0, framebuffer = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    GLint worldAt = glGetUniformLocation(GLuint(program), "mWorld");
    struct Draw {
        GLuint vertexArray;
        GLsizei indexCount;
        glm::mat4 world;
    };
    std::vector<Draw> draws;
    std::vector<GLuint> buffers;
    for (const FrameObject* o = g.gs->scene->drawList; o != nullptr; o = o->drawNext) {
        std::vector<platform::MeshVertex> vertices;
        for (const scene3d::MeshVertex& v : o->mesh->vertices)
            vertices.push_back({{v.position.x, v.position.y, v.position.z}, {v.normal.x, v.normal.y, v.normal.z},
                                0xFFFFFFFFu, {v.texCoord.x, v.texCoord.y}, {0, 0, 0}, 0u});
        Draw d{0, GLsizei(o->mesh->indices.size()), o->world};
        glGenVertexArrays(1, &d.vertexArray);
        glBindVertexArray(d.vertexArray);
        GLuint vb = 0, ib = 0;
        glGenBuffers(1, &vb);
        glBindBuffer(GL_ARRAY_BUFFER, vb);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof vertices[0]), vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &ib);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(o->mesh->indices.size() * 4), o->mesh->indices.data(),
                     GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(platform::MeshVertex), nullptr);
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(platform::MeshVertex), reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(2);
        buffers.push_back(vb);
        buffers.push_back(ib);
        draws.push_back(d);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    glViewport(0, 0, screenWidth, screenHeight);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    if (boards)
        glBlendFunc(GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR);
    glUseProgram(GLuint(program));
    for (auto _ : state) {
        for (const Draw& d : draws) {
            glUniformMatrix4fv(worldAt, 1, GL_TRUE, &d.world[0][0]);
            glBindVertexArray(d.vertexArray);
            glDrawElements(GL_TRIANGLES, d.indexCount, GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    for (const Draw& d : draws)
        glDeleteVertexArrays(1, &d.vertexArray);
    glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
}

enum Post { plain = 0, shadows = 1, depthOfField = 2 };

void postProcessing(benchmark::State& state)
{
    int post = int(state.range(0));
    Graphics g;
    g.light();
    scene3d::Scene& scene = *g.gs->scene;
    scene.camera.eye = {0.0f, 14.0f, -24.0f};
    scene.camera.changed = true;
    FrameObject& ground = g.add(scene3d::makeBox(40.0f, 0.2f, 40.0f));
    ground.shadowMode = (post & shadows) != 0 ? 2 : 0;
    for (int i = 0; i < 100; ++i) {
        FrameObject& f = g.add(scene3d::makeSphere(0.6f, 16, 16));
        f.position = {float(i % 10) * 2.0f - 9.0f, 1.5f, float(i / 10) * 2.0f - 9.0f};
        f.shadowMode = (post & shadows) != 0 ? 1 : 0;
    }
    if ((post & depthOfField) != 0)
        scene3d::setDepthOfField(scene.camera, 28.0f, 6.0f, 0.0f, 1.0f);
    for (auto _ : state) {
        clearImage(*g.gs, *g.gs->screenImage, 0, 0, 0, 0, false);
        render3d::renderScene(*g.gs, 0, 0, 1000);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(postProcessing)
    ->ArgName("post")
    ->Arg(plain)
    ->Arg(shadows)
    ->Arg(depthOfField)
    ->Arg(shadows | depthOfField)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SpheresRender(benchmark::State& state) { sceneThroughput(state, false); }
void BM_SpheresPlainGl(benchmark::State& state) { plainLoop(state, false); }
void BM_BoardsRender(benchmark::State& state) { sceneThroughput(state, true); }
void BM_BoardsPlainGl(benchmark::State& state) { plainLoop(state, true); }
BENCHMARK(BM_SpheresRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpheresPlainGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoardsRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoardsPlainGl)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU passes alone: objects in groups of ten under empty frames, one
// directional light for the whole scene, a shared mesh that is never drawn.
void BM_CpuPasses(benchmark::State& state)
{
    vm::HandleTable handles;
    auto scene = scene3d::createScene(handles);
    std::shared_ptr<const scene3d::Mesh> mesh = scene3d::makeSphere(1.0f, 8, 8);
    const int count = int(state.range(0));
    uint32_t light = scene3d::makeLight(*scene, scene3d::LightKind::Directional, 1, 1, 1, 1);
    scene3d::attachObject(*scene, *scene3d::findObject(*scene, light), scene->root);
    FrameObject* group = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0) {
            uint32_t value = scene3d::makeFrame(*scene);
            scene3d::attachObject(*scene, *scene3d::findObject(*scene, value), scene->root);
            group = scene3d::findFrame(*scene, value);
            group->position = {float(i / 10 % 100), float(i / 1000 % 100), float(i / 100000)};
            group->rotationAuto = {0.0f, 1.0f, 0.0f};
        }
        uint32_t value = scene3d::makeMeshObject(*scene, mesh);
        scene3d::attachObject(*scene, *scene3d::findObject(*scene, value), *group);
        FrameObject* f = scene3d::findFrame(*scene, value);
        f->position = {float(i % 10) * 0.1f, 0.0f, 0.0f};
        f->rotationAuto = {1.0f, 0.0f, 0.0f};
    }
    scene->camera.changed = true;
    scene3d::updateCamera(scene->camera, 4.0f / 3.0f);
    render3d::SortScratch scratch;
    for (auto _ : state) {
        render3d::transformPass(*scene);
        scene3d::beginLightScopes(*scene);
        render3d::collectPass(*scene, scene->root);
        render3d::sortDrawList(*scene, scratch);
        benchmark::DoNotOptimize(scene->drawList);
        scene->drawArray.clear();
    }
    // Seconds per object and pass run.
    state.counters["per_object"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CpuPasses)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
