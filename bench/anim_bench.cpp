// CPU costs of animated, skinned and picked models, each against a floor
// measured in the same run:
// - one animation advance of a 50-frame skeleton (rotation, scale and
//   position keys on every frame, 31 keys each), one track and a cross-fade
//   of two, against composing the same 50 matrices from fixed parts (the
//   write of a pose with no sampling or blending);
// - rays against a 10 000-triangle sphere, half hitting and half missing,
//   against one pass reading every triangle's three corners (the memory floor
//   of a ray that looks at each triangle once);
// - the conversion of a 40-bone, 480-face skinned tube into bone
//   combinations, and skinning its vertices on the CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "scene3d/animation_playback.h"
#include "scene3d/primitives.h"
#include "scene3d/ray_mesh.h"
#include "scene3d/skin_mesh.h"

namespace {

using namespace scene3d;

constexpr int skeletonFrames = 50, keysPerList = 31;

std::shared_ptr<AnimationSet> skeletonSet(const char* name, float phase)
{
    auto set = std::make_shared<AnimationSet>();
    set->name = name;
    set->ticksPerSecond = 30.0;
    for (int f = 0; f < skeletonFrames; ++f) {
        FrameAnimation a;
        a.target = "frame" + std::to_string(f);
        for (int k = 0; k < keysPerList; ++k) {
            float s = phase + 0.2f * float(k) + 0.1f * float(f);
            double tick = double(k);
            a.rotationKeys.push_back({tick, glm::angleAxis(s, glm::normalize(glm::vec3(1, 2, 3)))});
            a.scaleKeys.push_back({tick, glm::vec3(1.0f + 0.1f * std::sin(s))});
            a.positionKeys.push_back({tick, glm::vec3(std::cos(s), 1.0f, std::sin(s))});
        }
        set->animations.push_back(std::move(a));
    }
    return set;
}

struct Skeleton {
    std::vector<glm::mat4> frames = std::vector<glm::mat4>(skeletonFrames, glm::mat4(1.0f));
    FrameObject object;

    Skeleton()
    {
        object.animSets = {skeletonSet("walk", 0.0f), skeletonSet("run", 1.0f)};
        object.animController = std::make_unique<AnimationController>(object.animSets);
        for (int f = 0; f < skeletonFrames; ++f)
            object.animController->bindOutput("frame" + std::to_string(f), &frames[size_t(f)]);
        object.animStep = 1.0 / 60.0;
    }
};

void BM_PoseWriteFloor(benchmark::State& state)
{
    std::vector<glm::mat4> frames(skeletonFrames);
    FramePose pose{glm::vec3(1.1f), glm::angleAxis(0.3f, glm::vec3(0, 1, 0)), glm::vec3(1, 2, 3)};
    for (auto _ : state) {
        for (glm::mat4& m : frames) {
            m = composePose(pose);
            pose.translation.x += 1e-6f;
        }
        benchmark::DoNotOptimize(frames.data());
    }
}
BENCHMARK(BM_PoseWriteFloor);

void BM_AdvanceOneTrack(benchmark::State& state)
{
    Skeleton s;
    startAnimation(s.object, 0, 1, 0.0);
    for (auto _ : state) {
        advanceAnimation(s.object, 0.0);
        benchmark::DoNotOptimize(s.frames.data());
    }
}
BENCHMARK(BM_AdvanceOneTrack);

void BM_AdvanceCrossFade(benchmark::State& state)
{
    Skeleton s;
    startAnimation(s.object, 0, 1, 0.0);
    changeAnimation(s.object, 1, 1, 1e9f);  // the fade lasts the whole run
    for (auto _ : state) {
        advanceAnimation(s.object, 0.0);
        benchmark::DoNotOptimize(s.frames.data());
    }
}
BENCHMARK(BM_AdvanceCrossFade);

struct Target {
    std::shared_ptr<Mesh> sphere = makeSphere(1.0f, 100, 51);  // 10 000 triangles
    std::vector<Ray> rays;

    Target()
    {
        std::mt19937 random(7);
        // Aimed along z from points spread over a square whose inscribed circle
        // holds half its area: about half the rays meet the sphere.
        std::uniform_real_distribution<float> aim(-1.25f, 1.25f);
        for (int i = 0; i < 256; ++i) {
            glm::vec3 from(aim(random), aim(random), -10.0f);
            rays.push_back({from, glm::normalize(glm::vec3(from.x * 0.95f, from.y * 0.95f, 0.0f) - from)});
        }
    }
};

void BM_TriangleReadFloor(benchmark::State& state)
{
    Target t;
    PositionView view(std::span<const MeshVertex>(t.sphere->vertices));
    for (auto _ : state) {
        glm::vec3 sum(0.0f);
        for (size_t i = 0; i < t.sphere->indices.size(); ++i)
            sum += view[t.sphere->indices[i]];
        benchmark::DoNotOptimize(sum);
    }
    state.counters["triangles"] = double(t.sphere->indices.size() / 3);
    state.counters["passes_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TriangleReadFloor);

void BM_RayAgainstTenThousandTriangles(benchmark::State& state)
{
    Target t;
    PositionView view(std::span<const MeshVertex>(t.sphere->vertices));
    size_t next = 0, hits = 0;
    for (auto _ : state) {
        std::optional<RayHit> hit = intersectMesh(t.rays[next++ % t.rays.size()], view, t.sphere->indices);
        hits += hit ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["triangles"] = double(t.sphere->indices.size() / 3);
    state.counters["rays_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RayAgainstTenThousandTriangles);

// The 40-bone tube of the skinning tests: 41 rings of 6, each ring on five bones.
struct Tube {
    SkinSourceMesh mesh;
    std::vector<SkinBone> bones = std::vector<SkinBone>(40);
    Tube()
    {
        for (int r = 0; r < 41; ++r)
            for (int s = 0; s < 6; ++s) {
                float a = float(s) * 1.0472f;
                uint32_t v = uint32_t(mesh.positions.size());
                mesh.positions.push_back({std::cos(a), float(r), std::sin(a)});
                mesh.normals.push_back({std::cos(a), 0.0f, std::sin(a)});
                for (int d = -2; d <= 2; ++d) {
                    int b = std::min(r, 39) + d;
                    if (b >= 0 && b < 40) {
                        bones[size_t(b)].vertices.push_back(v);
                        bones[size_t(b)].weights.push_back(d == 0 ? 0.5f : std::abs(d) == 1 ? 0.2f : 0.05f);
                    }
                }
            }
        for (uint32_t r = 0; r < 40; ++r)
            for (uint32_t s = 0; s < 6; ++s) {
                uint32_t a = r * 6 + s, b = r * 6 + (s + 1) % 6;
                mesh.indices.insert(mesh.indices.end(), {a, a + 6, b, b, a + 6, b + 6});
            }
    }
};

void BM_SkinConversion(benchmark::State& state)
{
    Tube tube;
    for (auto _ : state) {
        BlendedMesh out;
        convertToBlendedMesh(tube.mesh, tube.bones, 26, out);
        benchmark::DoNotOptimize(out.vertices.data());
    }
}
BENCHMARK(BM_SkinConversion);

void BM_CpuSkinning(benchmark::State& state)
{
    Tube tube;
    BlendedMesh out;
    convertToBlendedMesh(tube.mesh, tube.bones, 26, out);
    std::vector<glm::mat4> world(40), offsets(40, glm::mat4(1.0f)), palette(26);
    for (int b = 0; b < 40; ++b)
        world[size_t(b)] = glm::rotate(glm::mat4(1.0f), 0.05f * float(b), glm::vec3(0, 0, 1));
    for (auto _ : state) {
        glm::vec3 sum(0.0f);
        for (const BoneCombination& c : out.combinations) {
            fillPalette(c, offsets, world, palette);
            for (uint32_t v = c.vertexStart; v < c.vertexStart + c.vertexCount; ++v)
                sum += skinVertex(out.vertices[v], palette, out.influenceCount).position;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["vertices"] = double(out.vertices.size());
}
BENCHMARK(BM_CpuSkinning);

}  // namespace

BENCHMARK_MAIN();
