// Skinned models on the screen: with their bones moved, skins put their
// pixels where the same triangles land when skinned on the CPU from the same
// frames, in shader and fixed-function mode, in their shadows, outlines and
// depth codes, with two bones, with more bones than one palette holds, and
// in the animations of the skinned fixtures.
#include <cmath>
#include <sstream>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "graphics2d/image_copy.h"
#include "render_support.h"
#include "scene3d/animation_playback.h"
#include "scene3d/light_object.h"
#include "scene3d/model_hierarchy.h"
#include "scene3d/model_loader.h"
#include "support/test_support.h"

namespace rendertest {
namespace {

// A strip of `bones` segments along x from -2 to 2, 0.8 high, in the root
// frame, and one frame per bone beside it (Bone0 ...) resting at the start of
// its segment, its offset the way back. Column j of vertices leans 0.7 on
// bone j - 1 and 0.3 on bone j (the end columns on their one bone). One
// emissive red material.
std::string skinnedStrip(int bones)
{
    std::ostringstream x;
    auto columnX = [&](int j) { return -2.0f + 4.0f * float(j) / float(bones); };
    x << "xof 0303txt 0032\nFrame Root {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n";
    x << " Mesh {\n  " << 2 * (bones + 1) << ";\n";
    for (int j = 0; j <= bones; ++j)
        x << "  " << columnX(j) << ";-0.4;0;, " << columnX(j) << ";0.4;0;" << (j == bones ? ";\n" : ",\n");
    x << "  " << 2 * bones << ";\n";
    for (int i = 0; i < bones; ++i) {
        int bl = 2 * i, tl = bl + 1, br = bl + 2, tr = bl + 3;
        x << "  3;" << bl << "," << tl << "," << tr << ";, 3;" << bl << "," << tr << "," << br << ";"
          << (i + 1 == bones ? ";\n" : ",\n");
    }
    x << "  MeshMaterialList { 1; 1; 0;; Material { 1;0;0;1;; 0; 0;0;0;; 1;0;0;; } }\n";
    x << "  XSkinMeshHeader { 2; 4; " << bones << "; }\n";
    for (int b = 0; b < bones; ++b) {
        std::vector<std::pair<int, float>> entries;  // column, weight
        for (int j = 0; j <= bones; ++j) {
            bool solo = (j == 0 && b == 0) || (j == bones && b == bones - 1);
            if (solo)
                entries.push_back({j, 1.0f});
            else if (j > 0 && j < bones && j - 1 == b)
                entries.push_back({j, 0.7f});
            else if (j > 0 && j < bones && j == b)
                entries.push_back({j, 0.3f});
        }
        x << "  SkinWeights { \"Bone" << b << "\"; " << 2 * entries.size() << "; ";
        for (size_t k = 0; k < entries.size(); ++k)
            x << 2 * entries[k].first << "," << 2 * entries[k].first + 1 << (k + 1 == entries.size() ? "; " : ",");
        for (size_t k = 0; k < entries.size(); ++k)
            x << entries[k].second << "," << entries[k].second << (k + 1 == entries.size() ? "; " : ",");
        x << "1,0,0,0, 0,1,0,0, 0,0,1,0, " << -columnX(b) << ",0,0,1;; }\n";
    }
    x << " }\n";
    for (int b = 0; b < bones; ++b)
        x << " Frame Bone" << b << " { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, " << columnX(b)
          << ",0,0,1;; } }\n";
    x << "}\n";
    return x.str();
}

// Opaque red from the emissive colour alone (no lights, black ambient).
scene3d::Material red()
{
    scene3d::Material m;
    m.diffuse = m.ambient = {1.0f, 0.0f, 0.0f, 1.0f};
    m.specular = glm::vec4(0.0f);
    m.emissive = {1.0f, 0.0f, 0.0f, 0.0f};
    m.power = 0.0f;
    return m;
}

class SkinnedDrawing : public SceneFixture {
protected:
    uint32_t load(const std::string& file)
    {
        scene3d::ModelLoad model = scene3d::loadModel(*gs, file);
        EXPECT_EQ(model.status, scene3d::ModelLoadStatus::Done) << model.message;
        if (model.status != scene3d::ModelLoadStatus::Done)
            return 0;
        scene3d::ObjectHandle* node = scene3d::findObject(scene(), model.handle);
        EXPECT_TRUE(scene3d::attachObject(scene(), *node, scene().root));
        node->frame->cull = 0;  // the strips show either side
        return model.handle;
    }

    uint32_t loadText(const std::string& text)
    {
        testsupport::writeFile(dir / "skin.x", text);
        return load((dir / "skin.x").string());
    }

    // The model's skins as the CPU skins them from the frames' combined
    // matrices as last drawn: every face of every bone combination.
    static std::shared_ptr<scene3d::Mesh> skinnedOnTheCpu(const scene3d::ModelHierarchy& model)
    {
        auto out = std::make_shared<scene3d::Mesh>();
        for (const scene3d::ModelMeshContainer& c : model.containers) {
            if (c.blendedMesh == nullptr)
                continue;
            std::vector<glm::mat4> boneWorld;
            for (int frame : c.boneFrames)
                boneWorld.push_back(model.frames[size_t(frame)].combined);
            std::vector<glm::mat4> palette(c.blendedMesh->paletteSize, glm::mat4(1.0f));
            for (const scene3d::BoneCombination& combination : c.blendedMesh->combinations) {
                scene3d::fillPalette(combination, c.boneOffsets, boneWorld, palette);
                for (uint32_t i = combination.faceStart * 3; i < (combination.faceStart + combination.faceCount) * 3; ++i) {
                    const scene3d::BlendedVertex& v = c.blendedMesh->vertices[c.blendedMesh->indices[i]];
                    scene3d::SkinnedPoint p = scene3d::skinVertex(v, palette, c.blendedMesh->influenceCount);
                    out->indices.push_back(uint32_t(out->vertices.size()));
                    out->vertices.push_back({p.position, p.normal});
                }
            }
        }
        return out;
    }

    void clearAndRender()
    {
        ASSERT_TRUE(graphics2d::clearImage(*gs, *gs->screenImage, 0, 0, 0, 0, false));
        render();
    }

    // Draws the model (with every material made plain red), then hides it and
    // draws what the CPU makes of its skins in its place with the same
    // settings, and expects the same screen but for `allowed` pixels (edges
    // the two computations round differently). Returns the lit pixels.
    int expectDrawnAsSkinnedOnTheCpu(uint32_t handle, int allowed, const std::string& what)
    {
        FrameObject& model = *scene3d::findFrame(scene(), handle);
        for (scene3d::ModelMeshContainer& c : model.model->containers)
            std::fill(c.materials.begin(), c.materials.end(), red());
        clearAndRender();
        std::vector<uint32_t> drawn = pixels(*gs->screenImage);

        std::shared_ptr<scene3d::Mesh> reference = skinnedOnTheCpu(*model.model);
        EXPECT_FALSE(reference->vertices.empty()) << what;
        if (reference->vertices.empty())
            return 0;
        model.enable = 0;
        uint32_t cpuHandle = scene3d::makeMeshObject(scene(), reference);
        scene3d::ObjectHandle* cpu = scene3d::findObject(scene(), cpuHandle);
        EXPECT_TRUE(scene3d::attachObject(scene(), *cpu, scene().root));
        cpu->frame->material = red();
        FrameObject& c = *cpu->frame;
        c.cull = 0;
        c.shadowMode = model.shadowMode;
        c.shade = model.shade;
        c.toonOutline = model.toonOutline;
        c.toonColour = model.toonColour;
        c.rotationDegrees = {0.0f, 0.0f, 0.0f};  // the CPU's skin is already where the model's pose puts it
        clearAndRender();
        std::vector<uint32_t> expected = pixels(*gs->screenImage);
        scene3d::releaseObject(scene(), cpuHandle);
        model.enable = 1;

        int different = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            if (drawn[i] != expected[i] && ++different <= 3)
                ADD_FAILURE() << what << ": pixel " << i % screenWidth << "," << i / screenWidth << " "
                              << hex(drawn[i]) << " where the CPU's skin gives " << hex(expected[i]);
        EXPECT_LE(different, allowed) << what;
        return countLit(expected);
    }

    // The matrix animation would write for the frame called `name`.
    static glm::mat4& transformationOf(scene3d::ModelHierarchy& model, const std::string& name)
    {
        for (scene3d::ModelFrame& f : model.frames)
            if (f.name == name)
                return f.transformation;
        ADD_FAILURE() << "no frame " << name;
        return model.frames[0].transformation;
    }

    testsupport::TempDir dir;
};

class SkinnedDrawingFixed : public SkinnedDrawing {
protected:
    void SetUp() override { setUp(false); }
};

// Two bones, the second turned and lifted: vertices between them blend the
// two, so neither bone's matrix alone, nor the rest pose, gives these pixels.
void twoBonePose(scene3d::ModelHierarchy& model, glm::mat4& bone1)
{
    ASSERT_EQ(model.containers.size(), 1u);
    ASSERT_NE(model.containers[0].blendedMesh, nullptr);
    EXPECT_EQ(model.containers[0].blendedMesh->influenceCount, 2u);
    bone1 = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.8f, 0.0f)) * glm::rotate(glm::mat4(1.0f), 0.9f, {0, 0, 1});
}

TEST_F(SkinnedDrawing, TwoBonesMovedDrawWhereTheCpuSkinsThem)
{
    uint32_t handle = loadText(skinnedStrip(2));
    ASSERT_NE(handle, 0u);
    scene3d::ModelHierarchy& model = *scene3d::findFrame(scene(), handle)->model;
    twoBonePose(model, transformationOf(model, "Bone1"));
    EXPECT_GT(expectDrawnAsSkinnedOnTheCpu(handle, 3, "two bones"), 150);
}

TEST_F(SkinnedDrawingFixed, TheFixedFunctionPathBlendsTheSameBones)
{
    uint32_t handle = loadText(skinnedStrip(2));
    ASSERT_NE(handle, 0u);
    scene3d::ModelHierarchy& model = *scene3d::findFrame(scene(), handle)->model;
    twoBonePose(model, transformationOf(model, "Bone1"));
    EXPECT_GT(expectDrawnAsSkinnedOnTheCpu(handle, 3, "two bones, fixed function"), 150);
}

// Forty bones, each turned a little more: the skin needs two palettes of at
// most 26 bones, and each draw must take its own palette.
TEST_F(SkinnedDrawing, FortyBonesDrawInPalettesOfTwentySix)
{
    constexpr int bones = 40;
    uint32_t handle = loadText(skinnedStrip(bones));
    ASSERT_NE(handle, 0u);
    scene3d::ModelHierarchy& model = *scene3d::findFrame(scene(), handle)->model;
    const scene3d::BlendedMesh& skin = *model.containers.at(0).blendedMesh;
    EXPECT_EQ(skin.paletteSize, 26u);
    EXPECT_GE(skin.combinations.size(), 2u);
    for (int b = 0; b < bones; ++b) {
        float x = -2.0f + 4.0f * float(b) / bones;
        transformationOf(model, "Bone" + std::to_string(b)) =
            glm::translate(glm::mat4(1.0f), glm::vec3(x, 0.6f * std::sin(0.3f * float(b)), 0.0f)) *
            glm::rotate(glm::mat4(1.0f), 0.04f * float(b), {0, 0, 1});
    }
    EXPECT_GT(expectDrawnAsSkinnedOnTheCpu(handle, 4, "forty bones"), 100);
}

// A skinned caster's shadow and its depth code (depth of field) follow the
// pose: the screen equals the one the CPU's skin gives, shadow and blur included.
TEST_F(SkinnedDrawing, ShadowsAndDepthCodesTakeTheSkinnedPose)
{
    scene().camera.eye = {0.0f, 5.0f, -10.0f};
    scene().camera.changed = true;
    uint32_t handle = loadText(skinnedStrip(2));
    ASSERT_NE(handle, 0u);
    scene3d::ModelHierarchy& model = *scene3d::findFrame(scene(), handle)->model;
    twoBonePose(model, transformationOf(model, "Bone1"));
    scene3d::findFrame(scene(), handle)->shadowMode = 1;
    FrameObject& floor = add(scene3d::makeBox(16, 0.2f, 16));
    floor.position = {0.0f, -1.5f, 0.0f};
    floor.shadowMode = 2;
    paint(floor, 0.8f, 0.8f, 0.8f);
    uint32_t light = scene3d::makeLight(scene(), scene3d::LightKind::Shadow, 0.0f, 0.0f, 0.0f, 0.5f);
    ASSERT_TRUE(scene3d::attachObject(scene(), *scene3d::findObject(scene(), light), scene().root));
    scene3d::setLightDirection(*scene3d::findLight(scene(), light), {0.0f, -1.0f, 1.0f});

    expectDrawnAsSkinnedOnTheCpu(handle, 4, "shadow");
    int shadowed = 0;
    for (uint32_t p : pixels(*gs->screenImage))
        shadowed += channel(p, 16) == channel(p, 8) && channel(p, 8) > 0 && channel(p, 8) < 0xCC - 40;
    EXPECT_GT(shadowed, 10) << "the strip casts a shadow on the floor";

    scene3d::setDepthOfField(scene().camera, 11.0f, 3.0f, 0.0f, 1.0f);
    expectDrawnAsSkinnedOnTheCpu(handle, 4, "shadow and depth of field");
}

// A toon-shaded skin: its shading and its outline shell take the pose too.
TEST_F(SkinnedDrawing, ToonOutlinesTakeTheSkinnedPose)
{
    uint32_t handle = loadText(skinnedStrip(2));
    ASSERT_NE(handle, 0u);
    FrameObject& o = *scene3d::findFrame(scene(), handle);
    twoBonePose(*o.model, transformationOf(*o.model, "Bone1"));
    // Seen from behind at a slant: the outline draws the back faces, widened
    // along their normals as the screen sees them.
    o.rotationDegrees = {0.0f, 130.0f, 0.0f};
    o.shade = 4;
    o.toonOutline = 0.01f;
    o.toonColour = 0xFF00FF00u;
    expectDrawnAsSkinnedOnTheCpu(handle, 4, "toon");
    int outline = 0;
    for (uint32_t p : pixels(*gs->screenImage))
        outline += (p & 0x00FFFFFFu) == 0x0000FF00u;
    EXPECT_GT(outline, 20) << "the green outline shows round the strip";
}

// The skinned fixtures, fitted to the screen, through an animation: every
// step draws something, where the CPU's skin says, and leaves no OpenGL
// error. A skin whose bones name missing frames is not drawn.
TEST_F(SkinnedDrawing, SkinnedFixturesFollowTheirAnimations)
{
    struct Fixture {
        const char* file;
        const char* set;  // null: the first the commands number
        size_t drawnSkins;
    };
    const Fixture fixtures[] = {
        {"cool_guy.x", nullptr, 1},     {"lava_flan.x", nullptr, 1}, {"kwx_3animsets.x", "Wuson_Run", 1},
        {"kwx_multimesh_skin.x", nullptr, 3}, {"maya_skin_anim.x", nullptr, 0},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        uint32_t handle = load(std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/x/" + f.file);
        ASSERT_NE(handle, 0u);
        FrameObject& o = *scene3d::findFrame(scene(), handle);
        size_t drawnSkins = 0;
        for (const scene3d::ModelMeshContainer& c : o.model->containers)
            drawnSkins += c.blendedMesh != nullptr;
        EXPECT_EQ(drawnSkins, f.drawnSkins);
        if (drawnSkins == 0) {
            scene3d::releaseObject(scene(), handle);
            continue;
        }
        float fit = 3.0f / o.boundsRadius;
        o.scale = glm::vec3(fit);
        o.position = -o.boundsCentre * fit;
        int32_t set = f.set != nullptr ? scene3d::findAnimationSet(o, f.set) : 0;
        ASSERT_GE(set, 0);
        ASSERT_LT(size_t(set), o.animSets.size());
        ASSERT_TRUE(scene3d::startAnimation(o, set, 1, 0.0));
        o.animStep = scene3d::animationPeriod(*o.animSets[size_t(set)]) / 10.0;
        while (glGetError() != GL_NO_ERROR) {
        }
        for (int step = 0; step < 5; ++step) {
            EXPECT_GT(expectDrawnAsSkinnedOnTheCpu(handle, 6, std::string(f.file) + " step " + std::to_string(step)),
                      30);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "step " << step;
        }
        scene3d::releaseObject(scene(), handle);
    }
}

}  // namespace
}  // namespace rendertest
